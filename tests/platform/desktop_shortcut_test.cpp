// The desktop launcher and the Exec quoting every desktop entry of ours uses.
#include "platform/desktop_shortcut.h"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "platform/desktop_entry.h"
#include "platform/exceptions.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;

// If the file is missing, the stream fails and the iterators compare equal, so the result is an
// empty string.
std::string ReadText(const std::string& fileName) {
  std::ifstream file(fileName);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(DesktopEntryTest, ExecArgumentsAreQuotedOnlyWhenTheyMustBe) {
  struct Case {
    const char* Argument;
    const char* Written;
  };
  // Each case pairs an argument with its expected Exec form. A plain path stays bare, a space or
  // quote forces quotes, and % doubles even without quotes.
  const Case cases[] = {
      {"/usr/bin/lumra", "/usr/bin/lumra"},
      {"/opt/My Apps/lumra", R"("/opt/My Apps/lumra")"},
      {"/opt/100%/lumra", "/opt/100%%/lumra"},
      {"/opt/it's/lumra", R"("/opt/it's/lumra")"},
      // Quoting escapes ", `, $ and \ with a backslash; the string escape then doubles every backslash.
      {R"(/opt/say "hi"/lumra)", R"("/opt/say \\"hi\\"/lumra")"},
      {"/opt/$(rm -rf ~)`id`/lumra", R"("/opt/\\$(rm -rf ~)\\`id\\`/lumra")"},
      {R"(/opt/back\slash)", R"("/opt/back\\\\slash")"},
      {"/opt/two\nlines", R"("/opt/two\nlines")"},
  };
  // The argument is streamed on failure so the failing case can be identified.
  for (const Case& test : cases) EXPECT_EQ(DesktopExecArgument(test.Argument), test.Written) << test.Argument;
}

class DesktopShortcutTest : public ::testing::Test {
 protected:
  // The fixture does not create this folder. Tests either create it or check that it is still
  // absent.
  std::string Desktop() const { return scratch.File("Desktop"); }
  std::string Launcher() const { return scratch.File("Desktop/Lumra.desktop"); }

  // This holds the Desktop folder and the launcher inside it.
  ScratchDir scratch;
  // A gio that logs its arguments, so the trusted mark can be seen without a desktop session.
  ScratchDir tools;
  // tools is declared before this member, so it already exists when PATH is built. Putting it
  // ahead of /usr/bin makes the fake gio win.
  testing::ScopedEnvironment path{"PATH", tools.Path().string() + ":/usr/bin:/bin"};
};

TEST_F(DesktopShortcutTest, TheLauncherStartsTheProgramInItsFolder) {
  std::filesystem::create_directories(Desktop());
  // The script appends each argument followed by | to a calls file beside itself.
  std::ofstream(tools.File("gio")) << "#!/bin/sh\nprintf '%s|' \"$@\" >> \"${0%/*}/calls\"\n";
  ::chmod(tools.File("gio").c_str(), 0755);
  const std::string program = "/opt/Lumra Viewer/bin/lumra";

  // Writing twice must return the same path both times and rewrite the launcher rather than add a
  // second one.
  for (int press = 0; press < 2; ++press) EXPECT_EQ(WriteDesktopShortcut(Desktop(), "Lumra", program), Launcher());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Desktop()), {}), 1);  // one launcher, rewritten
  const std::string text = ReadText(Launcher());
  EXPECT_THAT(text, HasSubstr("Name=Lumra\n"));
  EXPECT_THAT(text, HasSubstr("Exec=\"/opt/Lumra Viewer/bin/lumra\"\n"));
  // Path is the program's folder, with a trailing slash.
  EXPECT_THAT(text, HasSubstr("Path=/opt/Lumra Viewer/bin/\n"));
  struct stat info {};
  ASSERT_EQ(::stat(Launcher().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Each of the two writes marks the launcher trusted through gio, so the log holds two identical
  // calls.
  EXPECT_EQ(ReadText(tools.File("calls")), "set|" + Launcher() + "|metadata::trusted|true|set|" + Launcher() +
                                               "|metadata::trusted|true|");
  // Validation runs only where the tool is installed.
  if (testing::HaveProgram("desktop-file-validate")) {
    std::string complaints;
    EXPECT_EQ(testing::RunProgram({"desktop-file-validate", Launcher()}, &complaints), 0) << complaints;
  }
}

TEST_F(DesktopShortcutTest, AMissingDesktopFolderIsAnErrorWithTheReason) {
  std::ofstream(scratch.File("not-a-folder")) << "";
  // The cases are an empty name, a Desktop folder never created, and a regular file.
  for (const std::string& folder : {std::string(), Desktop(), scratch.File("not-a-folder")}) {
    try {
      WriteDesktopShortcut(folder, "Lumra", "/usr/bin/lumra");
      ADD_FAILURE() << "no error for " << folder;
    } catch (const EFCreateError& failure) {
      // The message must name the folder in parentheses.
      EXPECT_THAT(failure.Message, HasSubstr("desktop folder (" + folder + ")"));
    }
  }
  // A failed write must not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(Desktop()));
}

}  // namespace
}  // namespace lumra
