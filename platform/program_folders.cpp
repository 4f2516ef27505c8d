/*
 * Finds the running program through the /proc/self/exe link and derives the install folders from
 * the folder above it.
 */
#include "platform/program_folders.h"

namespace lumra {

std::filesystem::path ProgramFile() {
  std::error_code unknown;
  // If the link cannot be read, the path is empty, and the data folder comes out relative, as
  // "share/lumra".
  return std::filesystem::read_symlink("/proc/self/exe", unknown);
}

std::filesystem::path ProgramFolder() { return ProgramFile().parent_path(); }

std::filesystem::path InstalledDataFolder() {
  return (ProgramFolder().parent_path() / "share" / "lumra").lexically_normal();
}

std::filesystem::path InstalledLibraryFolder() {
  return (ProgramFolder().parent_path() / "lib" / "lumra").lexically_normal();
}

}  // namespace lumra
