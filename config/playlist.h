// Playlist files (".lpl"): one image file name per line, and the folder scan that fills a
// playlist with a folder's images.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumra {

// The lines of a playlist file's bytes: a line ends at CR LF, a lone CR or a lone LF; a blank
// line is an empty entry, a line end at the very end adds none, and a byte 0 ends the text.
std::vector<std::string> ParsePlaylist(std::string_view text);

// Reads a playlist file; a file that cannot be opened or read raises the file error.
std::vector<std::string> ReadPlaylistFile(const std::string& fileName);

// Writes the entries in the order given, each followed by CR LF. The new file replaces the
// old one only when complete, so a failed write (a full disk) leaves the old file whole.
void WritePlaylistFile(const std::string& fileName, const std::vector<std::string>& entries);

// The playlist kept between runs, in the user's data folder (the program's own folder is not
// writable once installed).
std::string DefaultPlaylistFile();
void WriteDefaultPlaylist(const std::vector<std::string>& entries);

// True when the name's extension (after its last ".", in any case) is one a playlist takes.
bool IsPlaylistExtension(std::string_view fileName);

// The image files of a folder, and with includeSubfolders those of its plain subfolders at
// any depth, as full names in the order the file system lists them. A folder that cannot be
// listed adds nothing. Folders that are symbolic links or dot-named (hidden) are not entered,
// so a link loop ends.
std::vector<std::string> PlaylistFilesInFolder(const std::string& folder, bool includeSubfolders);

}  // namespace lumra
