// The default-applications file: our lines go into their group, and every other line stays.
#include "platform/associations_mimeapps.h"

#include <gmock/gmock.h>

#include <fstream>

#include "tests/support/test_files.h"

namespace lumra {
namespace {

// Reads the file back byte for byte. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& fileName) {
  std::ifstream file(fileName);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(MimeAppsListTest, LinesChangeInTheirGroupAndTheRestStays) {
  const testing::ScratchDir scratch;
  const std::string file = scratch.File("mimeapps.list");
  // Three groups list the same MIME types, but only [Default Applications] may change. The spaces
  // around = in its png line must not hide the value.
  std::ofstream(file) << "# kept\n[Added Associations]\nimage/png=a.desktop;\n\n"
                         "[Default Applications]\nimage/png = a.desktop;b.desktop;\nimage/gif=c.desktop\n\n"
                         "[Removed Associations]\nimage/x-tga=d.desktop;\n";
  TMimeAppsList list(file);
  EXPECT_EQ(list.Default("image/png"), "a.desktop;b.desktop;");
  EXPECT_EQ(list.Default("image/x-tga"), std::nullopt);  // only in another group
  list.SetDefault("image/x-tga", "lumra.desktop");
  list.SetDefault("image/png", "lumra.desktop");
  list.RemoveDefault("image/gif");
  list.Save();
  // The png line is rewritten in place without spaces, x-tga is appended after the group's last
  // line, gif is gone, and the comment and other groups stay byte for byte.
  EXPECT_EQ(ReadText(file),
            "# kept\n[Added Associations]\nimage/png=a.desktop;\n\n"
            "[Default Applications]\nimage/png=lumra.desktop\nimage/x-tga=lumra.desktop\n\n"
            "[Removed Associations]\nimage/x-tga=d.desktop;\n");
  // Ids are split at semicolons, trimmed, and empty entries are dropped.
  EXPECT_THAT(DesktopIds(" a.desktop; b.desktop;;"), ::testing::ElementsAre("a.desktop", "b.desktop"));

  // Save creates the missing folder and the group.
  TMimeAppsList fresh(scratch.File("new/mimeapps.list"));  // no file, no folder yet
  fresh.SetDefault("image/x-tga", "lumra.desktop");
  fresh.Save();
  EXPECT_EQ(ReadText(scratch.File("new/mimeapps.list")), "[Default Applications]\nimage/x-tga=lumra.desktop\n");
}

}  // namespace
}  // namespace lumra
