/*
 * Keeps mimeapps.list as a vector of its lines, read once by the constructor and written back
 * whole by Save. Every lookup scans the lines again. GroupHeader finds the first [Default
 * Applications] header, and TypeLine and GroupEnd walk from it to the next line that starts with
 * "[". The editing methods look up their index afresh on each call, so no index is carried across
 * an edit.
 */
#include "platform/associations_mimeapps.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/desktop_entry.h"
#include "platform/exceptions.h"

namespace lumra {

namespace {

constexpr const char* kGroup = "[Default Applications]";

// Strips spaces and tabs at both ends and carriage returns at the end, so files with CRLF lines
// still match; an all-blank line gives empty.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

TMimeAppsList::TMimeAppsList(std::string fileName) : fileName_(std::move(fileName)) {
  std::ifstream file(fileName_);
  // Lines keep their carriage returns as read, and only comparisons trim them, so Save writes
  // unchanged lines back as they were.
  for (std::string line; std::getline(file, line);) lines_.push_back(line);
}

std::optional<size_t> TMimeAppsList::GroupHeader() const {
  for (size_t index = 0; index < lines_.size(); ++index)
    if (Trimmed(lines_[index]) == kGroup) return index;
  return std::nullopt;
}

std::optional<size_t> TMimeAppsList::TypeLine(const std::string& mimeType) const {
  const std::optional<size_t> header = GroupHeader();
  if (!header) return std::nullopt;
  for (size_t index = *header + 1; index < lines_.size() && !Trimmed(lines_[index]).starts_with('['); ++index) {
    const std::string& line = lines_[index];
    const size_t equals = line.find('=');
    // The key is compared trimmed, so the line "image/png = a.desktop" is found for image/png.
    if (equals != std::string::npos && Trimmed(line.substr(0, equals)) == mimeType) return index;
  }
  return std::nullopt;
}

// Past the group's last line that is not blank.
size_t TMimeAppsList::GroupEnd(size_t header) const {
  // Example: a header at 0, then "a=b", a blank line and "[Other]" gives 2. A new line then goes
  // after a=b, and the blank line still separates the groups.
  size_t end = header + 1;
  for (size_t index = end; index < lines_.size() && !Trimmed(lines_[index]).starts_with('['); ++index)
    if (!Trimmed(lines_[index]).empty()) end = index + 1;
  return end;
}

std::optional<std::string> TMimeAppsList::Default(const std::string& mimeType) const {
  const std::optional<size_t> line = TypeLine(mimeType);
  if (!line) return std::nullopt;
  const std::string& text = lines_[*line];
  // The value after the first "=" is trimmed; an empty value gives an empty string, not nullopt.
  return Trimmed(text.substr(text.find('=') + 1));
}

void TMimeAppsList::SetDefault(const std::string& mimeType, const std::string& value) {
  const std::string line = mimeType + "=" + value;
  if (const std::optional<size_t> existing = TypeLine(mimeType)) {
    lines_[*existing] = line;
  } else if (const std::optional<size_t> header = GroupHeader()) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(GroupEnd(*header)), line);
  } else {
    // With no group, a blank separator line is added unless the file already ends with one, then
    // the header and the line.
    if (!lines_.empty() && !Trimmed(lines_.back()).empty()) lines_.emplace_back();
    lines_.emplace_back(kGroup);
    lines_.push_back(line);
  }
}

void TMimeAppsList::RemoveDefault(const std::string& mimeType) {
  if (const std::optional<size_t> existing = TypeLine(mimeType))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*existing));
}

void TMimeAppsList::Save() const {
  std::error_code failure;
  std::filesystem::create_directories(std::filesystem::path(fileName_).parent_path(), failure);
  if (failure) throw EFCreateError("Cannot create the folder of " + fileName_ + ". " + failure.message());
  std::string text;
  // Every line ends in "\n", the last one included.
  for (const std::string& line : lines_) text += line + '\n';
  WriteFileAtomically(fileName_, text);
}

std::vector<std::string> DesktopIds(const std::string& value) {
  std::vector<std::string> ids;
  std::istringstream list(value);
  // Example: "a.desktop; ;b.desktop" gives a.desktop and b.desktop; empty entries are dropped.
  for (std::string id; std::getline(list, id, ';');)
    if (!Trimmed(id).empty()) ids.push_back(Trimmed(id));
  return ids;
}

}  // namespace lumra
