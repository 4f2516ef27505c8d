// Where the running program lies, and the data folder installed beside it.
#pragma once

#include <filesystem>

namespace lumra {

// The program file itself, as the system started it (links resolved).
std::filesystem::path ProgramFile();
// The folder of the program file.
std::filesystem::path ProgramFolder();
// <prefix>/share/lumra for a program installed as <prefix>/bin/lumra.
std::filesystem::path InstalledDataFolder();
// <prefix>/lib/lumra: the installed libraries the program loads itself (Debian keeps
// architecture-dependent files out of share).
std::filesystem::path InstalledLibraryFolder();

}  // namespace lumra
