// Playlist files and the folder scan: line ends and the byte-0 stop on reading, CR LF and an
// all-or-nothing replacement on writing, and which files and folders a scan takes.
#include <sys/stat.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/extra_formats.h"
#include "config/playlist.h"
#include "platform/exceptions.h"
#include "tests/platform/file_size_limit.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::ScopedEnvironment;
using testing::WriteFileBytes;
using Lines = std::vector<std::string>;

// Turns literal text into the byte vector that ReadFileBytes returns, so file contents can be
// compared exactly.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The sv literals keep their embedded zero bytes, which a plain const char* would cut short. As
// the cases show, LF followed by CR counts as two line ends, unlike CR LF.
TEST(PlaylistFileTest, LinesEndAtCrLfLoneCrOrLoneLfAndAByteZeroEndsTheText) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view Text;
    Lines Entries;
  };
  for (const Case& c : {
           Case{""sv, {}},
           Case{"/a.bmp\r\n/b.gif\r\n"sv, {"/a.bmp", "/b.gif"}},
           Case{"/a.bmp\n/b.gif"sv, {"/a.bmp", "/b.gif"}},  // a last line without its end still counts
           Case{"/a.bmp\r/b.gif\r"sv, {"/a.bmp", "/b.gif"}},
           Case{"a\r\n\r\nb\n"sv, {"a", "", "b"}},         // a blank line is an empty entry
           Case{"\r\n"sv, {""}},
           Case{"a\n\n"sv, {"a", ""}},
           Case{"a\r\rb"sv, {"a", "", "b"}},
           Case{"a\n\rb"sv, {"a", "", "b"}},               // LF then CR are two line ends
           Case{"a\r\n\0b\r\n"sv, {"a"}},
           Case{"a\0b\r\nc"sv, {"a"}},
           Case{"\0a\r\n"sv, {}},
           Case{"Ferien/\xC3\xA4rger.jpg\r\n"sv, {"Ferien/\xC3\xA4rger.jpg"}},  // names are bytes, kept as they are
       })
    EXPECT_EQ(ParsePlaylist(c.Text), c.Entries) << ::testing::PrintToString(std::string(c.Text));
}

// A blank entry still gets its own CR LF. The raw bytes are compared before the read-back so that
// the written format is pinned down exactly.
TEST(PlaylistFileTest, WritesEveryEntryWithCrLfAndReadsItBack) {
  const ScratchDir folder;
  const std::string file = folder.File("list.lpl");
  const Lines entries{"/pictures/a.bmp", "", "/pictures/\xC3\xA4.tga"};
  WritePlaylistFile(file, entries);
  EXPECT_EQ(ReadFileBytes(file), Bytes("/pictures/a.bmp\r\n\r\n/pictures/\xC3\xA4.tga\r\n"));
  EXPECT_EQ(ReadPlaylistFile(file), entries);

  // Writing an empty list replaces the earlier three entries rather than leaving them in place.
  WritePlaylistFile(file, {});
  EXPECT_TRUE(ReadFileBytes(file).empty());  // an empty playlist is an empty file
  EXPECT_TRUE(ReadPlaylistFile(file).empty());
}

// Each entry is 44 bytes, or 46 with CR LF, so 200 of them make 9,200 bytes, far beyond the
// 512-byte limit, and the write must fail partway.
TEST(PlaylistFileTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  const ScratchDir folder;
  const std::string file = folder.File("list.lpl");
  WriteFileBytes(file, Bytes("/old/one.bmp\r\n"));
  const Lines many(200, "/a/rather/long/folder/name/for/a/picture.jpg");
  {
    // The limit is scoped to this block so that the reads after it run without it.
    const testing::FileSizeLimit fullDisk(512);
    EXPECT_THROW(WritePlaylistFile(file, many), EWriteError);
  }
  EXPECT_EQ(ReadFileBytes(file), Bytes("/old/one.bmp\r\n"));
  // Exactly one entry remains in the folder: the original file, with no temporary left by the
  // failed write.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

// Opening for reading and creating for writing fail with distinct exception types, and a folder
// path counts as a file that cannot be opened.
TEST(PlaylistFileTest, AFileThatCannotBeOpenedRaisesTheFileError) {
  const ScratchDir folder;
  EXPECT_THROW(ReadPlaylistFile(folder.File("missing.lpl")), EFOpenError);
  EXPECT_THROW(ReadPlaylistFile(folder.Path().string()), EFOpenError);  // a folder
  EXPECT_THROW(WritePlaylistFile(folder.File("no/such/folder/list.lpl"), {"a"}), EFCreateError);
}

// With XDG_DATA_HOME set, the file lies under it, and writing the default playlist creates the
// missing data/lumra folders. Without it, the expected path is built from HOME.
TEST(PlaylistFileTest, TheDefaultPlaylistLivesInTheUsersDataFolderWhichItsWriteCreates) {
  const ScratchDir home;
  {
    const ScopedEnvironment data("XDG_DATA_HOME", home.File("data"));
    EXPECT_EQ(DefaultPlaylistFile(), home.File("data/lumra/playlist.lpl"));
    WriteDefaultPlaylist({"/x.bmp"});
    EXPECT_EQ(ReadFileBytes(home.File("data/lumra/playlist.lpl")), Bytes("/x.bmp\r\n"));
  }
  const ScopedEnvironment noData("XDG_DATA_HOME", std::nullopt);
  const ScopedEnvironment homeFolder("HOME", home.Path().string());
  EXPECT_EQ(DefaultPlaylistFile(), home.File(".local/share/lumra/playlist.lpl"));
}

// Matching looks only at the last extension and ignores case, so archive.tar.TGA and even the bare
// name .gif count.
TEST(PlaylistExtensionTest, ExtensionsAreThoseOfAllSupportedFormatsInAnyCase) {
  for (const char* name : {"photo.JPEG", "a.bmp", "a.bw", "a.cel", "a.cut", "a.dib", "a.gif", "a.icb", "a.jpg",
                           "a.jif", "a.jpeg", "a.pbm", "a.pcc", "a.pcd", "a.pcx", "a.pdd", "a.pgm", "a.pic", "a.ppm",
                           "a.psd", "a.psp", "a.rgb", "a.rgba", "a.rla", "a.rle", "a.rpf", "a.scr", "a.sgi", "a.tga",
                           "a.tif", "a.tiff", "a.vda", "a.vst", "a.win", "archive.tar.TGA", ".gif", "photo.PNG"})
    EXPECT_TRUE(IsPlaylistExtension(name)) << name;
  // Each extra format's mask is read as "*.ext;...": skipping two characters and stopping at the
  // first ';' leaves the extension, so "*.abc;*.x" gives "abc".
  for (const TExtraFormat& format : ExtraFormats) {
    const std::string extension = std::string(format.Mask).substr(2, std::string(format.Mask).find(';') - 2);
    EXPECT_TRUE(IsPlaylistExtension("a." + extension)) << format.Mask;
  }
  // A near miss, a trailing space, a name without a dot and a second extension after a valid one
  // are all rejected.
  for (const char* name : {"photo.jpe", "notes.txt", "gif", "a.pn", "a.", "", "a.jpg.txt", "a.jpgx", "a.tif "})
    EXPECT_FALSE(IsPlaylistExtension(name)) << name;
}

// A folder of pictures with every kind of entry a scan meets.
class PlaylistScanTest : public ::testing::Test {
 protected:
  // The fixture folder holds hidden and dotted names, a folder named like a picture, a link loop,
  // a linked folder, a linked file and a named pipe, so that each scan rule has a case.
  void SetUp() override {
    for (const char* name : {"a.bmp", "B.GIF", "photo.JPEG", "photo.jpe", "notes.txt", "gif", ".dot.jpg",
                             "old.jpg/inside.tga", "sub/d.pcx", "sub/deeper/e.tif", ".hidden/f.jpg"})
      Touch(name);
    // A scan that followed this link would recurse without end; the expected lists show that it is
    // not entered.
    fs::create_symlink(top.Path(), top.Path() / "loop");              // a link back up: a loop
    fs::create_symlink(top.Path() / "sub", top.Path() / "linked.jpg");  // a linked folder with a picture's name
    fs::create_symlink(top.Path() / "a.bmp", top.Path() / "link.bmp");   // a linked file is a file
    // mkfifo returns 0 on success. A scan that opened this entry instead of checking its type
    // would block.
    ASSERT_EQ(::mkfifo((top.Path() / "pipe.jpg").c_str(), 0600), 0);     // opening it would block
  }
  // Parent folders are created first so that nested names such as sub/deeper/e.tif can be written
  // as empty files.
  void Touch(const std::string& name) {
    fs::create_directories((top.Path() / name).parent_path());
    WriteFileBytes(top.File(name), {});
  }
  // Turns names relative to the fixture folder into the absolute paths that the scan returns.
  Lines Names(const Lines& relative) const {
    Lines names;
    for (const std::string& name : relative) names.push_back(top.File(name));
    return names;
  }
  // The recursive scan's order is not asserted, so both sides are sorted before they are compared.
  static Lines Sorted(Lines names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir top;
};

// Without recursion, .dot.jpg and the linked file are taken. photo.jpe, notes.txt, gif, the pipe,
// and folders with picture names such as old.jpg and linked.jpg are not.
TEST_F(PlaylistScanTest, TakesTheFolderOwnPicturesOnlyWithoutSubfolders) {
  const Lines own = Names({"a.bmp", "B.GIF", "photo.JPEG", ".dot.jpg", "link.bmp"});
  EXPECT_THAT(PlaylistFilesInFolder(top.Path().string(), false), ::testing::UnorderedElementsAreArray(own));
  // One separator between folder and name, with or without one at the folder's end.
  EXPECT_THAT(PlaylistFilesInFolder(top.Path().string() + "/", false), ::testing::UnorderedElementsAreArray(own));
}

// Recursion enters old.jpg, sub and sub/deeper, but not .hidden, the linked folder linked.jpg or
// loop, so each file appears exactly once.
TEST_F(PlaylistScanTest, EntersPlainSubfoldersButNeitherLinkedNorHiddenOnes) {
  const Lines all = Names({"a.bmp", "B.GIF", "photo.JPEG", ".dot.jpg", "link.bmp", "old.jpg/inside.tga", "sub/d.pcx",
                           "sub/deeper/e.tif"});
  EXPECT_EQ(Sorted(PlaylistFilesInFolder(top.Path().string(), true)), Sorted(all));
}

// A missing path and a plain file both give an empty list rather than an exception.
TEST_F(PlaylistScanTest, AFolderThatCannotBeListedAddsNothing) {
  EXPECT_TRUE(PlaylistFilesInFolder(top.File("no such folder"), true).empty());
  EXPECT_TRUE(PlaylistFilesInFolder(top.File("a.bmp"), true).empty());
}

}  // namespace
}  // namespace lumra
