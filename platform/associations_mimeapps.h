// The user's default applications: the [Default Applications] group of mimeapps.list, one
// line per MIME type naming desktop entries ("image/png=viewer.desktop;other.desktop;").
// Every other line of the file is kept as it stands.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumra {

class TMimeAppsList {
 public:
  // Reads the file; a missing one is empty.
  explicit TMimeAppsList(std::string fileName);

  // The value of the type's line, when there is one.
  std::optional<std::string> Default(const std::string& mimeType) const;
  void SetDefault(const std::string& mimeType, const std::string& value);
  void RemoveDefault(const std::string& mimeType);

  // Replaces the file atomically, creating its folder; raises with the reason on failure.
  void Save() const;

 private:
  // Index of the group's header line, of the type's line.
  std::optional<size_t> GroupHeader() const;
  std::optional<size_t> TypeLine(const std::string& mimeType) const;
  size_t GroupEnd(size_t header) const;

  std::string fileName_;
  std::vector<std::string> lines_;
};

// The desktop entries a value names, in order.
std::vector<std::string> DesktopIds(const std::string& value);

}  // namespace lumra
