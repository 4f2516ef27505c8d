// The version resource: embedded in a section of a program file when it is built, and read
// back from the file. This test program carries a resource of its own, with two blocks.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/program_folders.h"
#include "platform/version_info.h"
#include "tests/support/test_files.h"

#define TEST_STRING(block, name, value) LUMRA_VERSION_ENTRY("\\StringFileInfo\\" block "\\" name, value)

LUMRA_VERSION_RESOURCE(kTestVersionResource) =
    LUMRA_VERSION_MAGIC
    LUMRA_VERSION_ENTRY("\\FileVersion", "9.8.7.6")
    LUMRA_VERSION_ENTRY("\\VarFileInfo\\Translation", "0407 04e4 0409 04E4")
    TEST_STRING("040904E4", "FileVersion", "from the second block")
    TEST_STRING("040704E4", "FileVersion", "9.8.7.6")
    TEST_STRING("040704E4", "Comments", "")
    TEST_STRING("040704E4", "CompanyName", "Korvaline");

namespace lumra::testing {
namespace {

TEST(VersionInfo, ReadsTheProgramFilesOwnResourceFromItsFirstTranslation) {
  const TVersionInfoReader reader;  // this program's file
  ASSERT_TRUE(reader.HasResource());
  EXPECT_EQ(reader.Translation(), "040704E4");
  EXPECT_EQ(reader.StringValue("FileVersion"), "9.8.7.6");
  EXPECT_EQ(reader.StringValue("Fileversion"), "9.8.7.6");  // names regardless of case
  EXPECT_EQ(reader.StringValue("COMPANYNAME"), "Korvaline");
  EXPECT_EQ(reader.StringValue("Comments"), "");  // present, and empty
  EXPECT_EQ(reader.StringValue("ProductName"), kNoSuchVersionInfo);
}

TEST(VersionInfo, FilesWithoutAResourceAnswerNoSuchVersionInfo) {
  ScratchDir dir;
  std::vector<uint8_t> head(4096);  // the program file's start, its section table cut off
  std::ifstream(ProgramFile(), std::ios::binary).read(reinterpret_cast<char*>(head.data()), head.size());
  WriteFileBytes(dir.File("head"), head);
  WriteFileBytes(dir.File("text"), {'h', 'e', 'l', 'l', 'o'});
  const std::string files[] = {
      std::string(LUMRA_GERMAN_LANGUAGE_DIR) + "/langres.dll",  // an ELF file without the section
      dir.File("head"),
      dir.File("text"),
      dir.File("missing"),
  };
  for (const std::string& file : files) {
    const TVersionInfoReader reader(file);
    EXPECT_FALSE(reader.HasResource()) << file;
    EXPECT_EQ(reader.StringValue("Fileversion"), kNoSuchVersionInfo) << file;
  }
}

TEST(VersionInfo, ResourcesThatAreCutShortOrLackATranslationKeepWhatIsWhole) {
  using namespace std::string_literals;
  const std::string magic(LUMRA_VERSION_MAGIC, sizeof(LUMRA_VERSION_MAGIC) - 1);
  const std::string translation = "\\VarFileInfo\\Translation\0"s + "0409 04E4\0"s;
  const std::string version = "\\StringFileInfo\\040904E4\\FileVersion\0"s + "3.0.0.0\0"s;
  const struct {
    const char* why;
    std::string resource;
    std::string expected;
  } cases[] = {
      {"whole", magic + translation + version, "3.0.0.0"},
      {"the value cut off", magic + translation + version.substr(0, version.size() - 3), kNoSuchVersionInfo},
      {"no translation table", magic + version, kNoSuchVersionInfo},
      {"a bad translation table", magic + "\\VarFileInfo\\Translation\0"s + "04x9 04E4\0"s + version, kNoSuchVersionInfo},
      {"no magic", translation + version, kNoSuchVersionInfo},
      {"empty", "", kNoSuchVersionInfo},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TVersionInfoReader::FromResource(c.resource).StringValue("Fileversion"), c.expected) << c.why;
}

}  // namespace
}  // namespace lumra::testing
