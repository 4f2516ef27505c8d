// The association writer: the registry store's record with its backups, and the freedesktop
// defaults that desktops obey, asked through xdg-mime as a desktop would.
#include "platform/associations.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "platform/associations_mime.h"
#include "platform/registry.h"
#include "tests/platform/xdg_home.h"

namespace lumra {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::XdgHome;

constexpr const char* kTruevision[] = {"tga", "icb", "vda", "vst", "win"};

// Reads a string under HKEY_CLASSES_ROOT without creating anything; "<no key>" and "<no value>"
// keep a missing key or value apart from an empty string, and the default empty name reads the
// key's default value.
std::string ClassOf(const std::string& key, const std::string& value = "") {
  TRegistry store;
  store.SetRootKey(HKEY_CLASSES_ROOT);
  if (!store.OpenKeyReadOnly(key)) return "<no key>";
  return store.ValueExists(value) ? store.ReadString(value) : "<no value>";
}

// Creates the key if needed and sets its default value; a failed ASSERT here leaves only this
// helper, so the calling test goes on.
void SetClass(const std::string& key, const std::string& value) {
  TRegistry store;
  store.SetRootKey(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(store.OpenKey(key, true));
  store.WriteString("", value);
  store.CloseKey();
}

// Asks for the default the way a desktop would, so the answer reflects whatever xdg-mime resolves
// from the test home; a nonzero exit is recorded with the output.
std::string QueryDefault(const std::string& mimeType) {
  std::string answer;
  EXPECT_EQ(testing::RunProgram({"xdg-mime", "query", "default", mimeType}, &answer), 0) << answer;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) answer.pop_back();
  return answer;
}

class AssociationsTest : public ::testing::Test {
 protected:
  // Skips when either tool is missing. Otherwise it creates a one-line shell script with owner
  // read, write and execute, so the program path written into the classes and desktop entry names
  // an executable file.
  void SetUp() override {
    if (!testing::HaveProgram("xdg-mime") || !testing::HaveProgram("update-mime-database"))
      GTEST_SKIP() << "needs xdg-mime (xdg-utils) and update-mime-database (shared-mime-info)";
    std::filesystem::create_directories(xdg.Home("bin"));
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  // The returned list names what could not be written; every test below expects it empty unless
  // writing is made to fail.
  std::vector<std::string> Update(const std::vector<std::string>& associate, const std::vector<std::string>& release) {
    return UpdateAssociations({associate, release, program});
  }

  XdgHome xdg;
  // Declared after xdg, so xdg is already built when this initializer calls xdg.Home.
  std::string program = xdg.Home("bin/lumra");
};

// Extensions come from the parenthesised "*.ext" list split at semicolons, with or without a space
// before the parenthesis; text without a list yields none.
TEST(AssociationEntriesTest, EntryTextsNameTheirExtensions) {
  EXPECT_THAT(EntryExtensions("Photoshop (*.pdd;*.psd)"), ElementsAre("pdd", "psd"));
  EXPECT_THAT(EntryExtensions("SGI Truecolor Images(*.sgi;*.rgb;*.rgba)"), ElementsAre("sgi", "rgb", "rgba"));
  EXPECT_THAT(EntryExtensions("Compuserve GIF (*.gif)"), ElementsAre("gif"));
  EXPECT_THAT(EntryExtensions("No list at all"), IsEmpty());
}

// Each case traces one rule: lookups ignore case, the image type wins when one extension has two
// types, an unknown extension borrows a sibling's type with its own glob, and a non-image system
// type or a screen saver extension gets no type.
TEST(AssociationTypesTest, ExtensionsTakeTheSystemsImageTypeOrOneOfOurs) {
  const TSystemGlobs system{{"tga", {{50, "image/x-tga"}}},
                            {"vst", {{50, "application/vnd.visio"}, {50, "image/x-tga"}}},
                            {"psd", {{50, "image/vnd.adobe.photoshop"}}},
                            {"pic", {{50, "application/x-some-document"}}}};
  struct Case {
    const char* Extension;
    TExtensionType Expected;
  };
  const Case cases[] = {
      {"tga", {"image/x-tga", false}},
      {"TGA", {"image/x-tga", false}},
      {"vst", {"image/x-tga", false}},             // shared with another type: the image one
      {"win", {"image/x-tga", true}},              // unknown: its sibling's type, our glob
      {"pdd", {"image/vnd.adobe.photoshop", true}},
      {"cel", {"image/x-lumra-autodesk", true}},   // unknown format: our own type
      {"pic", {"", false}},                        // the system's, as something else: not taken
      {"scr", {"", false}},                        // screen savers': never claimed
  };
  for (const Case& test : cases) {
    const TExtensionType type = ExtensionMimeType(test.Extension, system);
    EXPECT_EQ(type.MimeType, test.Expected.MimeType) << test.Extension;
    EXPECT_EQ(type.OwnGlob, test.Expected.OwnGlob) << test.Extension;
  }
}

TEST(AssociationTypesTest, TheSystemDatabaseIsRead) {
  if (!std::filesystem::exists("/usr/share/mime/globs2")) GTEST_SKIP() << "no shared-mime-info database";
  // Points the lookup at /usr/share alone, so the globs come from the installed system database
  // and not from a test home.
  const testing::ScopedEnvironment system("XDG_DATA_DIRS", "/usr/share");
  const TSystemGlobs globs = ReadSystemGlobs();
  for (const auto& [extension, type] : std::initializer_list<std::pair<const char*, const char*>>{
           {"tga", "image/x-tga"}, {"vst", "image/x-tga"}, {"pcx", "image/vnd.zbrush.pcx"}, {"dib", "image/bmp"},
           {"sgi", "image/x-sgi"}, {"tif", "image/tiff"}, {"jpg", "image/jpeg"}, {"jif", "image/jpeg"}})
    EXPECT_EQ(ExtensionMimeType(extension, globs).MimeType, type) << extension;
}

TEST_F(AssociationsTest, UpdateMakesTheViewerTheDefaultAndReleaseRestoresThePrevious) {
  xdg.InstallDesktopEntry("previous-viewer.desktop");
  const std::string userLines = "[Added Associations]\nimage/png=previous-viewer.desktop;\n";
  // The user's own added association must survive release untouched, while the default is the one
  // to be replaced and later handed back.
  xdg.WriteMimeApps(userLines + "\n[Default Applications]\nimage/x-tga=previous-viewer.desktop\n");
  SetClass("\\.vst", "Visio.Template");
  // Confirms xdg-mime sees the prepared default before anything is changed, so the later equality
  // to the previous viewer means a real restore.
  ASSERT_EQ(QueryDefault("image/x-tga"), "previous-viewer.desktop");

  const std::vector<std::string> truevision(std::begin(kTruevision), std::end(kTruevision));
  EXPECT_THAT(Update(truevision, {}), IsEmpty());
  EXPECT_EQ(QueryDefault("image/x-tga"), kAssociationDesktopId);
  EXPECT_TRUE(IsExtensionAssociated("vst"));
  // Backup keeps the class that was there before; .tga had none, so its Backup is an empty string
  // rather than "<no value>".
  EXPECT_EQ(ClassOf("\\.vst", "Backup"), "Visio.Template");
  EXPECT_EQ(ClassOf("\\.tga", "Backup"), "");  // no class before
  EXPECT_EQ(ClassOf("\\LumraImage"), "Lumra Image");
  // The icon is the program's second resource, and the open command quotes both the program and
  // the file argument.
  EXPECT_EQ(ClassOf("\\LumraImage\\DefaultIcon"), program + ",1");
  EXPECT_EQ(ClassOf("\\LumraImage\\shell\\open\\command"), "\"" + program + "\" \"%1\"");
  const std::string entry = xdg.ReadText(xdg.Data("applications/lumra.desktop"));
  EXPECT_THAT(entry, HasSubstr("Exec=" + program + " %f\n"));
  EXPECT_THAT(entry, HasSubstr("MimeType=image/x-tga;\n"));
  EXPECT_THAT(entry, HasSubstr("Icon=lumra\nCategories=Graphics;Viewer;\n"));  // the installed icon

  // A second run finds everything ours and keeps the first backups.
  EXPECT_THAT(Update(truevision, {}), IsEmpty());
  // The second run finds the extension already ours and does not overwrite the backup with our own
  // class.
  EXPECT_EQ(ClassOf("\\.vst", "Backup"), "Visio.Template");

  EXPECT_THAT(Update({}, truevision), IsEmpty());
  EXPECT_EQ(QueryDefault("image/x-tga"), "previous-viewer.desktop");
  EXPECT_EQ(ClassOf("\\.vst"), "Visio.Template");
  EXPECT_EQ(ClassOf("\\.tga"), "");
  EXPECT_FALSE(IsExtensionAssociated("tga"));
  EXPECT_THAT(xdg.ReadText(xdg.Config("mimeapps.list")), HasSubstr(userLines));
  // Release hands extensions back but leaves the program's own class in place.
  EXPECT_EQ(ClassOf("\\LumraImage"), "Lumra Image");  // the class stays
}

TEST_F(AssociationsTest, ReleaseRestoresOnlyDesktopEntriesThatStillExist) {
  xdg.InstallDesktopEntry("previous-viewer.desktop");
  xdg.InstallDesktopEntry("removed-later.desktop");
  xdg.WriteMimeApps(
      "[Default Applications]\n"
      "image/x-tga=removed-later.desktop;previous-viewer.desktop;\n"
      "image/gif=removed-later.desktop\n");
  ASSERT_THAT(Update({"tga", "gif"}, {}), IsEmpty());
  // Removed only after association, so release has to check which previously recorded entries
  // still exist.
  std::filesystem::remove(xdg.Data("applications/removed-later.desktop"));

  ASSERT_THAT(Update({}, {"tga", "gif"}), IsEmpty());
  const std::string list = xdg.ReadText(xdg.Config("mimeapps.list"));
  EXPECT_THAT(list, HasSubstr("image/x-tga=previous-viewer.desktop;\n"));
  // image/gif's only previous default no longer exists, so its line goes entirely instead of
  // naming a missing entry.
  EXPECT_THAT(list, Not(HasSubstr("image/gif=")));  // nothing left to hand it back to
  EXPECT_THAT(list, Not(HasSubstr(kAssociationDesktopId)));
}

TEST_F(AssociationsTest, ATypeAnotherProgramTookSinceIsLeftAlone) {
  ASSERT_THAT(Update({"tga"}, {}), IsEmpty());
  xdg.InstallDesktopEntry("newer.desktop");
  xdg.WriteMimeApps("[Default Applications]\nimage/x-tga=newer.desktop\n");
  // Both the default and the class change after association, so release must see that they are no
  // longer ours.
  SetClass("\\.tga", "NewerImage");

  ASSERT_THAT(Update({}, {"tga"}), IsEmpty());
  EXPECT_EQ(QueryDefault("image/x-tga"), "newer.desktop");
  EXPECT_EQ(ClassOf("\\.tga"), "NewerImage");
}

TEST_F(AssociationsTest, UnknownExtensionsGetOurDefinitionsAndScreenSaversNone) {
  // cel is unknown, pic is some other type, and win is unknown but has a sibling, so each gets its
  // own glob. tga and vst are already the system's image type, and scr is never claimed.
  ASSERT_THAT(Update({"cel", "pic", "win", "tga", "scr", "vst"}, {}), IsEmpty());
  const std::string package = xdg.ReadText(xdg.Data("mime/packages/lumra.xml"));
  for (const char* glob : {"*.cel", "*.pic", "*.win"}) EXPECT_THAT(package, HasSubstr(glob));
  for (const char* glob : {"*.tga", "*.scr", "*.vst"}) EXPECT_THAT(package, Not(HasSubstr(glob)));
  const std::string compiled = xdg.ReadText(xdg.Data("mime/globs2"));
  // update-mime-database compiled the package into the user's globs2; win keeps its sibling's type
  // under our own glob.
  EXPECT_THAT(compiled, HasSubstr("image/x-lumra-autodesk:*.cel"));
  EXPECT_THAT(compiled, HasSubstr("image/x-tga:*.win"));
  EXPECT_THAT(xdg.ReadText(xdg.Data("mime/magic")), HasSubstr("image/x-lumra-autodesk"));
  EXPECT_EQ(QueryDefault("image/x-lumra-autodesk"), kAssociationDesktopId);
  EXPECT_TRUE(IsExtensionAssociated("scr"));  // the registry store's record still has it

  ASSERT_THAT(Update({}, {"cel", "pic", "win", "tga", "scr", "vst"}), IsEmpty());
  // Releasing every extension deletes the package, and recompiling drops its globs.
  EXPECT_FALSE(std::filesystem::exists(xdg.Data("mime/packages/lumra.xml")));
  EXPECT_THAT(xdg.ReadText(xdg.Data("mime/globs2")), Not(HasSubstr("*.cel")));
}

TEST_F(AssociationsTest, TypesThatCannotBeWrittenAreReported) {
  // Plain files where the registry store's and the defaults' folders should be.
  std::ofstream(xdg.Registry()) << "not a folder";
  std::ofstream(xdg.ConfigHome()) << "not a folder";
  // .gif was not ours, so the store had nothing to hand back; its type fails with the list.
  EXPECT_THAT(Update({"tga"}, {"gif"}), ElementsAre(".tga", "image/gif", "image/x-tga"));
}

TEST_F(AssociationsTest, ReadingTheTicksWritesNothing) {
  EXPECT_FALSE(IsExtensionAssociated("tga"));
  // A query alone must not create the hive file.
  EXPECT_FALSE(std::filesystem::exists(TRegistry::HiveFileName(HKEY_CLASSES_ROOT)));
  SetClass("\\.gif", "giffile");
  // A class set by someone else does not count as associated.
  EXPECT_FALSE(IsExtensionAssociated("gif"));
  EXPECT_EQ(ClassOf("\\.tga"), "<no key>");
}

}  // namespace
}  // namespace lumra
