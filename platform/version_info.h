// The program's version resource: version strings embedded in a section of the program file
// when it is built, and read back from the file while it runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---- Embedding ----
// The resource is one character array placed in its own section of the program file:
//   LUMRA_VERSION_MAGIC, then entries LUMRA_VERSION_ENTRY(key, value), ended by the array's
//   own terminating zero (an empty key).
// Keys name entries as the platform's version resource does: "\VarFileInfo\Translation"
// (language and code page pairs, each four hexadecimal digits, "0409 04E4 ..."),
// "\StringFileInfo\<language><code page>\<name>" for the string values, and
// "\FileVersion", "\ProductVersion" for the fixed part.
#define LUMRA_VERSION_SECTION ".lumra_version"
#define LUMRA_VERSION_MAGIC "LumraVersionInfo1\0"
#define LUMRA_VERSION_ENTRY(key, value) key "\0" value "\0"
#define LUMRA_VERSION_RESOURCE(variable) [[gnu::section(LUMRA_VERSION_SECTION), gnu::used]] const char variable[]

namespace lumra {

inline constexpr const char* kNoSuchVersionInfo = "No such VersionInfo";

class TVersionInfoReader {
 public:
  // Reads the resource of a program file (default: the running program's own).
  explicit TVersionInfoReader(const std::filesystem::path& programFile);
  TVersionInfoReader();
  // Takes a resource as it is embedded (the section's bytes).
  static TVersionInfoReader FromResource(std::string_view resource);

  bool HasResource() const { return !entries_.empty(); }
  // "\VarFileInfo\Translation"'s first pair as eight digits ("040904E4"); empty without one.
  const std::string& Translation() const { return translation_; }
  // A string value of the first translation's block, the name compared without regard to
  // case ("Fileversion" finds "FileVersion"); "No such VersionInfo" when it is not there.
  std::string StringValue(std::string_view name) const;

 private:
  struct TEmpty {};
  explicit TVersionInfoReader(TEmpty) {}
  void Parse(std::string_view resource);
  const std::string* Find(std::string_view key) const;

  std::vector<std::pair<std::string, std::string>> entries_;
  std::string translation_;
};

// The bytes of a named section of an ELF file; empty when the file is no ELF file of this
// machine's byte order or has no such section.
std::string ReadElfSection(const std::filesystem::path& file, std::string_view sectionName);

}  // namespace lumra
