// The language library: which file is loaded from where, which is refused, and what a text
// number yields.
#include <dlfcn.h>

#include <cstdlib>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/language_library.h"
#include "platform/program_folders.h"
#include "tests/support/test_files.h"

namespace lumra::testing {
namespace {

namespace fs = std::filesystem;

fs::path TestLanguage(const std::string& name) { return fs::path(LUMRA_TEST_LANGUAGES) / name; }
const fs::path kGerman = LUMRA_GERMAN_LANGUAGE_DIR;

// Closes the program's language library whatever a test leaves open.
class LanguageLibraryTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseLanguageLibrary(); }
};

// Whether the file is still mapped into the process.
bool StillLoaded(const fs::path& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

TEST_F(LanguageLibraryTest, TheGermanLibraryGivesTextElevenAsItsStringTenEleven) {
  ASSERT_TRUE(OpenLanguageLibrary({kGerman}));
  EXPECT_TRUE(LanguageLibraryLoaded());
  EXPECT_EQ(LangText(11), "Iiiih.. Pfui.. BÄH! Defekte Datei, versuchen Sie eine andere...");
  EXPECT_EQ(LangText(7), "[kein Bild]");
  EXPECT_EQ(LangText(12), " Dateien im Ordner");  // the leading space belongs to the text
  EXPECT_EQ(LangText(3), "");                      // a number the library lacks is empty
  std::string kept = "before";
  LangText(1, kept);
  EXPECT_EQ(kept, "Sie starten Lumra zum ersten Mal, viel Spaß!");
}

TEST_F(LanguageLibraryTest, ATextLongerThan254CharactersArrivesAsItsFirst254) {
  ASSERT_TRUE(OpenLanguageLibrary({TestLanguage("long_texts")}));
  EXPECT_EQ(LangText(11), "elf");
  std::string expected;
  for (int i = 0; i < 254; ++i) expected += "ä";  // 254 characters, 508 bytes
  EXPECT_EQ(LangText(12), expected);
  // Numbers whose string number lies beyond the table's range have no text either.
  EXPECT_EQ(LangText(2147483000), "");
  EXPECT_EQ(LangText(-5000), "");
}

TEST_F(LanguageLibraryTest, WithoutALibraryTextsStayAsTheyWere) {
  EXPECT_FALSE(OpenLanguageLibrary({}));
  std::string text = "built-in";
  LangText(11, text);
  EXPECT_EQ(text, "built-in");
  EXPECT_EQ(LangText(11), "");
}

TEST_F(LanguageLibraryTest, UnusableLibrariesAreRefusedAndUnloaded) {
  ScratchDir dir;
  WriteFileBytes(dir.File(LUMRA_LANGUAGE_LIBRARY_FILE), {'M', 'Z', 0, 0});
  const struct {
    const char* why;
    fs::path folder;
  } cases[] = {
      {"no library file", dir.Path() / "empty"},
      {"a file that is no library", dir.Path()},
      {"no exports", TestLanguage("no_exports")},
      {"a start number of 0", TestLanguage("start_zero")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(OpenLanguageLibrary({c.folder}));
    EXPECT_FALSE(LanguageLibraryLoaded());
    EXPECT_FALSE(StillLoaded(c.folder / LUMRA_LANGUAGE_LIBRARY_FILE));
  }
}

TEST_F(LanguageLibraryTest, ClosingUnloadsTheLibrary) {
  const fs::path file = kGerman / LUMRA_LANGUAGE_LIBRARY_FILE;
  ASSERT_TRUE(OpenLanguageLibrary({kGerman}));
  EXPECT_TRUE(StillLoaded(file));
  CloseLanguageLibrary();
  EXPECT_FALSE(LanguageLibraryLoaded());
  EXPECT_FALSE(StillLoaded(file));
}

TEST_F(LanguageLibraryTest, TheFirstFolderHoldingALibraryIsTheOneUsed) {
  EXPECT_FALSE(OpenLanguageLibrary({TestLanguage("start_zero"), kGerman}));
  ASSERT_TRUE(OpenLanguageLibrary({TestLanguage("missing"), TestLanguage("long_texts"), kGerman}));
  EXPECT_EQ(LangText(11), "elf");
}

// A library in the current folder could be anything a downloaded folder brought along: only
// the program's folder and the installed data folder are searched, and never by a bare name.
TEST_F(LanguageLibraryTest, ALibraryInTheCurrentFolderIsNotUsed) {
  const fs::path saved = fs::current_path();
  fs::current_path(kGerman);
  EXPECT_FALSE(OpenLanguageLibrary());
  EXPECT_EQ(TLanguageLibrary::Load(LUMRA_LANGUAGE_LIBRARY_FILE), nullptr);
  fs::current_path(saved);

  const char* saved_all = std::getenv("LC_ALL");
  const std::string previous = saved_all != nullptr ? saved_all : "";
  setenv("LC_ALL", "de_AT.UTF-8", 1);
  const std::vector<fs::path> folders = LanguageLibraryFolders();
  setenv("LC_ALL", "C", 1);
  const std::vector<fs::path> without_language = LanguageLibraryFolders();
  if (saved_all != nullptr) setenv("LC_ALL", previous.c_str(), 1);
  else unsetenv("LC_ALL");

  const fs::path data = ProgramFolder().parent_path() / "share" / "lumra";
  const fs::path translations = ProgramFolder().parent_path() / "lib" / "lumra";
  EXPECT_EQ(folders, (std::vector<fs::path>{ProgramFolder(), data, translations / "de"}));
  EXPECT_EQ(without_language, (std::vector<fs::path>{ProgramFolder(), data}));
  EXPECT_TRUE(folders[0].is_absolute());
}

// The locale's language names a folder: only a plain language code may.
TEST(LanguageTexts, LocaleLanguageIsTheBareLanguageCode) {
  const struct {
    std::string locale, expected;
  } cases[] = {
      {"de_DE.UTF-8", "de"}, {"de", "de"},   {"fil_PH", "fil"}, {"sr@latin", "sr"}, {"C", ""},
      {"POSIX", ""},         {"C.UTF-8", ""}, {"", ""},          {"../x", ""},      {"de/../../x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LocaleLanguage(c.locale), c.expected) << c.locale;
}

TEST(LanguageTexts, TruncateCountsCharactersNotBytes) {
  const struct {
    std::string text;
    size_t maxChars;
    std::string expected;
  } cases[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"äöü", 2, "äö"},
      {"a€b", 2, "a€"},        // a three-byte character stays whole
      {"😀x", 1, "😀"},         // and a four-byte one
      {"", 0, ""},
      {"x", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateUtf8(c.text, c.maxChars), c.expected) << c.text;
}

TEST(LanguageTexts, LabelsShowAmpersandsAsThePlatformsLabelsDo) {
  const struct {
    const char* caption;
    const char* shown;
  } cases[] = {
      {"Programming && Graphics:", "Programming & Graphics:"},
      {"&Background Color:", "Background Color:"},
      {"A && B && C", "A & B & C"},
      {"&&&x", "&x"},
      {"end&", "end"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainLabelText(c.caption), c.shown) << c.caption;
}

}  // namespace
}  // namespace lumra::testing
