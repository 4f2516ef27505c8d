#include "config/playlist.h"

#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "config/extra_formats.h"
#include "platform/streams.h"

namespace lumra {

namespace fs = std::filesystem;

namespace {

// The extensions of the main window's "All Supported Formats" design entry, in its order; the
// extra formats' are taken too.
constexpr std::array<std::string_view, 33> kPlaylistExtensions{
    "bmp", "bw",  "cel", "cut", "dib", "gif", "icb", "jpg", "jif",  "jpeg", "pbm",
    "pcc", "pcd", "pcx", "pdd", "pgm", "pic", "ppm", "psd", "psp",  "rgb",  "rgba",
    "rla", "rle", "rpf", "scr", "sgi", "tga", "tif", "tiff", "vda", "vst", "win"};

constexpr std::string_view kLineEnd = "\r\n";

// A folder is entered only when it is a real one (not a link, so a loop of links ends) and
// not hidden (a dot-name).
bool IsPlainFolder(const fs::directory_entry& folder, const std::string& name) {
  std::error_code failure;
  return !folder.is_symlink(failure) && !failure && !name.starts_with('.');
}

void AddFolderFiles(const std::string& folder, bool includeSubfolders, std::vector<std::string>& found) {
  const std::string base = folder.ends_with('/') ? folder : folder + '/';
  std::error_code failure;
  for (fs::directory_iterator it(base, failure), end; !failure && it != end; it.increment(failure)) {
    const std::string name = it->path().filename().string();
    std::error_code statFailure;  // an entry that cannot be looked at is no image file
    if (it->is_directory(statFailure)) {
      if (includeSubfolders && IsPlainFolder(*it, name)) AddFolderFiles(base + name, includeSubfolders, found);
    } else if (it->is_regular_file(statFailure) && IsPlaylistExtension(name)) {  // no pipe that would block a show
      found.push_back(base + name);
    }
  }
}

}  // namespace

std::vector<std::string> ParsePlaylist(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + (text.substr(end, 2) == kLineEnd ? 2 : 1);
  }
  return lines;
}

std::vector<std::string> ReadPlaylistFile(const std::string& fileName) {
  TMemoryStream file;
  file.LoadFromFile(fileName);
  const auto& bytes = file.Bytes();
  return ParsePlaylist(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void WritePlaylistFile(const std::string& fileName, const std::vector<std::string>& entries) {
  TMemoryStream text;
  for (const std::string& entry : entries) {
    text.WriteBuffer(entry.data(), static_cast<int64_t>(entry.size()));
    text.WriteBuffer(kLineEnd.data(), static_cast<int64_t>(kLineEnd.size()));
  }
  text.SaveToFile(fileName);
}

std::string DefaultPlaylistFile() {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return (fs::path(dataHome.toStdString()) / "lumra" / "playlist.lpl").string();
}

// A folder that cannot be made shows as the file error of the write that follows.
void WriteDefaultPlaylist(const std::vector<std::string>& entries) {
  const std::string fileName = DefaultPlaylistFile();
  std::error_code ignored;
  fs::create_directories(fs::path(fileName).parent_path(), ignored);
  WritePlaylistFile(fileName, entries);
}

bool IsPlaylistExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = fileName.substr(dot + 1);
  std::string lower(extension);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(kPlaylistExtensions.begin(), kPlaylistExtensions.end(), lower) != kPlaylistExtensions.end() ||
         IsExtraFormatExtension(lower);
}

std::vector<std::string> PlaylistFilesInFolder(const std::string& folder, bool includeSubfolders) {
  std::vector<std::string> found;
  AddFolderFiles(folder, includeSubfolders, found);
  return found;
}

}  // namespace lumra
