/*
 * Checks TRegistry, which keeps each root key as a text file in the registry editor's .reg format
 * inside a folder chosen from the environment. Values written on an open key stay in memory until
 * CloseKey runs or the object is destroyed. The fixture points LUMRA_REGISTRY_DIR at a scratch
 * folder, so each test starts without hive files. The tests cover type round trips and encodings,
 * name case, key paths, hand-written and damaged files, and writers running in concurrent or
 * killed processes.
 */
#include "platform/registry.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::ReadFileBytes;
using testing::ScopedEnvironment;
using testing::ScratchDir;
using testing::WriteFileBytes;

// The key has three levels, so the parent keys SOFTWARE and Korvaline are also written as sections
// of their own.
constexpr const char* kKey = "SOFTWARE\\Korvaline\\Lumra";

class RegistryTest : public ::testing::Test {
 protected:
  std::string HiveFile() const { return dir.File("HKEY_CURRENT_USER.reg"); }
  std::string HiveText() const {
    const std::vector<uint8_t> bytes = ReadFileBytes(HiveFile());
    return {bytes.begin(), bytes.end()};
  }
  void WriteHive(const std::string& text, const std::string& name = "HKEY_CURRENT_USER.reg") const {
    WriteFileBytes(dir.File(name), {text.begin(), text.end()});
  }
  static std::string Hive(const std::string& body) { return "Windows Registry Editor Version 5.00\r\n\r\n" + body; }

  ScratchDir dir;
  // This member is declared after dir because it reads dir.Path() when it is built, and every
  // TRegistry in a test then keeps its hive files in the scratch folder.
  ScopedEnvironment folder{"LUMRA_REGISTRY_DIR", dir.Path().string()};
};

TEST_F(RegistryTest, EveryTypeSurvivesAClosedKeyAndIsWrittenAsTheRegistryEditorWritesIt) {
  const std::string quote = "say \"hi\" \\ done";
  const std::string lines = "one\r\ntwo";
  const std::string latin1 = "caf\xE9";  // not UTF-8
  // Forty bytes, at three characters each, need more than one 80-column line in the hex form.
  std::vector<uint8_t> longData(40);
  for (size_t i = 0; i < longData.size(); ++i) longData[i] = static_cast<uint8_t>(i * 7);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteFloat("Version", 3.0);
    reg.WriteBool("ssauto", true);
    reg.WriteBool("sscont", false);
    reg.WriteInteger("JPEGquality", 10);
    reg.WriteInteger("negative", -2);
    reg.WriteInteger("smallest", INT_MIN);
    reg.WriteFloat("prTop", -0.1);
    reg.WriteString("empty", "");
    reg.WriteString("LastDir", "/home/ana/Bilder/Ägypten");
    reg.WriteString("quoted", quote);
    reg.WriteString("lines", lines);
    reg.WriteString("latin1", latin1);
    reg.WriteBinaryData("long", longData.data(), longData.size());
    reg.WriteBinaryData("none", nullptr, 0);
    reg.CloseKey();
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  EXPECT_EQ(reg.ReadFloat("Version"), 3.0);
  EXPECT_TRUE(reg.ReadBool("ssauto"));
  EXPECT_FALSE(reg.ReadBool("sscont"));
  EXPECT_EQ(reg.ReadInteger("JPEGquality"), 10);
  EXPECT_EQ(reg.ReadInteger("negative"), -2);
  EXPECT_EQ(reg.ReadInteger("smallest"), INT_MIN);
  EXPECT_EQ(reg.ReadFloat("prTop"), -0.1);
  EXPECT_EQ(reg.ReadString("empty"), "");
  EXPECT_EQ(reg.ReadString("LastDir"), "/home/ana/Bilder/Ägypten");
  EXPECT_EQ(reg.ReadString("quoted"), quote);
  EXPECT_EQ(reg.ReadString("lines"), lines);
  EXPECT_EQ(reg.ReadString("latin1"), latin1);
  EXPECT_EQ(reg.ReadBinaryData("long"), longData);
  EXPECT_TRUE(reg.ReadBinaryData("none").empty());

  const std::string text = HiveText();
  // Parent keys are written as empty sections, the float 3.0 is stored as its eight bytes in hex,
  // and the bool true as a dword of 1.
  EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE]\r\n\r\n"
                               "[HKEY_CURRENT_USER\\SOFTWARE\\Korvaline]\r\n\r\n"
                               "[HKEY_CURRENT_USER\\SOFTWARE\\Korvaline\\Lumra]\r\n"
                               "\"Version\"=hex:00,00,00,00,00,00,08,40\r\n\"ssauto\"=dword:00000001\r\n"))
      << text;
  // Integers are dwords in two's complement: 10 is 0000000a, -2 is fffffffe and INT_MIN is
  // 80000000. Each quote and backslash in a string gains a backslash. The non-UTF-8 byte e9 is
  // kept as the UTF-16 unit dce9, so it reads back as the same byte.
  for (const char* line : {"\"JPEGquality\"=dword:0000000a\r\n", "\"negative\"=dword:fffffffe\r\n",
                           "\"smallest\"=dword:80000000\r\n", "\"empty\"=\"\"\r\n",
                           "\"LastDir\"=\"/home/ana/Bilder/Ägypten\"\r\n", "\"quoted\"=\"say \\\"hi\\\" \\\\ done\"\r\n",
                           // A line break or a byte that is not UTF-8 cannot stand between quotes.
                           "\"lines\"=hex(1):6f,00,6e,00,65,00,0d,00,0a,00,74,00,77,00,6f,00,00,00\r\n",
                           "\"latin1\"=hex(1):63,00,61,00,66,00,e9,dc,00,00\r\n", "\"none\"=hex:\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Long binary data wraps within 80 columns, as the registry editor wraps it.
  const size_t longAt = text.find("\"long\"=hex:");
  // Takes all of the long value's lines, from its name up to the name of the next value.
  const std::string longLines = text.substr(longAt, text.find("\"none\"") - longAt);
  // A continued line ends with a comma and a backslash, and the next line starts with two spaces.
  // Without its CR LF, no line is longer than 80 characters.
  EXPECT_NE(longLines.find(",\\\r\n  "), std::string::npos);
  for (size_t start = 0, end; (end = longLines.find("\r\n", start)) != std::string::npos; start = end + 2)
    EXPECT_LE(end - start, 80u);
}

TEST_F(RegistryTest, ReadsOfAMissingValueOrAnotherTypeOrSizeRaise) {
  // One value of each kind that the reads must tell apart. "short dword" is a type-4 value with
  // three bytes instead of four.
  WriteHive(Hive("[HKEY_CURRENT_USER\\SOFTWARE\\Korvaline\\Lumra]\r\n"
                 "\"dword\"=dword:00000005\r\n\"text\"=\"5\"\r\n\"four\"=hex:00,00,80,3f\r\n"
                 "\"eight\"=hex:00,00,00,00,00,00,08,40\r\n\"short dword\"=hex(4):01,02,03\r\n"
                 "\"expand\"=hex(2):25,00,00,00\r\n"));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  struct Case {
    const char* name;
    bool integer, floating, string, binary;  // which reads succeed
  };
  // A dword reads as integer and bool, and eight bytes read as a float or as binary. Four bytes
  // are only binary, while the short dword and the expandable string read as nothing. A missing
  // name is empty text but an error for every other type.
  const Case cases[] = {
      {"dword", true, false, false, false},  {"text", false, false, true, false},
      {"four", false, false, false, true},   {"eight", false, true, false, true},
      {"short dword", false, false, false, false}, {"expand", false, false, false, false},
      {"missing", false, false, true, false},  // a missing text reads as empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Returns true only when the read raises ERegistryException; any other exception escapes and
    // fails the test.
    const auto raises = [](auto read) {
      try {
        read();
      } catch (const ERegistryException&) {
        return true;
      }
      return false;
    };
    EXPECT_EQ(raises([&] { reg.ReadInteger(c.name); }), !c.integer);
    EXPECT_EQ(raises([&] { reg.ReadBool(c.name); }), !c.integer);
    EXPECT_EQ(raises([&] { reg.ReadFloat(c.name); }), !c.floating);
    EXPECT_EQ(raises([&] { reg.ReadString(c.name); }), !c.string);
    EXPECT_EQ(raises([&] { reg.ReadBinaryData(c.name); }), !c.binary);
  }
  EXPECT_EQ(reg.ReadString("missing"), "");
  EXPECT_EQ(reg.ReadFloat("eight"), 3.0);
  // A missing value and a value of the wrong type give different messages, each naming the value.
  try {
    reg.ReadInteger("missing");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message, "Failed to get data for 'missing'");
  }
  try {
    reg.ReadFloat("four");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message, "Invalid data type for 'four'");
  }
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("JPEGquality", 85);
    reg.CloseKey();
  }
  TRegistry reg;
  // Key paths match regardless of case, and a leading backslash starts the path at the root key.
  EXPECT_TRUE(reg.KeyExists("software\\KORVALINE\\lumra"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\korvaline\\LUMRA", false));
  EXPECT_EQ(reg.ReadInteger("jpegQUALITY"), 85);
  // Writing under another spelling changes the existing value, so the file keeps the name
  // JPEGquality with 50, written as 00000032.
  reg.WriteInteger("JPEGQUALITY", 50);
  reg.CloseKey();
  const std::string text = HiveText();
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\Korvaline\\Lumra]\r\n\"JPEGquality\"=dword:00000032\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("JPEGQUALITY"), std::string::npos);
}

TEST_F(RegistryTest, KeysOpenRelativelyAndAreCreatedDeletedAndGuarded) {
  TRegistry reg;
  // Without create, a missing key fails to open, and so does any path with an empty part or a line
  // break.
  EXPECT_FALSE(reg.OpenKey(kKey, false));
  EXPECT_FALSE(reg.OpenKeyReadOnly(kKey));
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\\\twice", true));  // an empty name inside the path
  EXPECT_FALSE(reg.OpenKey("line\nbreak", true));
  EXPECT_FALSE(std::filesystem::exists(HiveFile()));  // looking creates nothing

  // SetRootKey switches to another hive file, which is named after the root key.
  ASSERT_TRUE(reg.RootKey() == HKEY_CURRENT_USER);
  reg.SetRootKey(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(reg.OpenKey(".tga", true));
  reg.WriteString("", "LumraImage");  // the key's default value
  reg.WriteString("Backup", "");
  // A leading backslash starts the path at the root, while a path without one, as below, is taken
  // under the open key. CurrentPath shows the result without the root.
  ASSERT_TRUE(reg.OpenKey("\\LumraImage", true));
  EXPECT_EQ(reg.CurrentPath(), "LumraImage");
  EXPECT_TRUE(reg.CreateKey("DefaultIcon"));
  ASSERT_TRUE(reg.OpenKey("shell\\open\\command", true));  // below the open key
  EXPECT_EQ(reg.CurrentPath(), "LumraImage\\shell\\open\\command");
  reg.WriteString("", "\"/usr/bin/lumra\" \"%1\"");
  reg.CloseKey();

  const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("HKEY_CLASSES_ROOT.reg"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\.tga]\r\n@=\"LumraImage\"\r\n\"Backup\"=\"\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\LumraImage\\DefaultIcon]\r\n\r\n"), std::string::npos);
  // The quotes inside the command are escaped in the file, and the key's default value is written
  // as @.
  EXPECT_NE(text.find("@=\"\\\"/usr/bin/lumra\\\" \\\"%1\\\"\"\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(HiveFile()));  // the other hive is untouched

  ASSERT_TRUE(reg.OpenKeyReadOnly(".tga"));
  // A key opened read-only refuses writes with an exception and refuses deletes by returning
  // false.
  EXPECT_THROW(reg.WriteString("Backup", "x"), ERegistryException);
  EXPECT_FALSE(reg.DeleteValue("Backup"));
  ASSERT_TRUE(reg.OpenKey("\\.tga", false));
  // Value names are deleted regardless of case, and a second delete finds nothing.
  EXPECT_TRUE(reg.DeleteValue("backup"));
  EXPECT_FALSE(reg.DeleteValue("backup"));
  EXPECT_FALSE(reg.ValueExists("Backup"));
  reg.CloseKey();
  EXPECT_THROW(reg.WriteInteger("x", 1), ERegistryException);  // no key open

  // DeleteKey removes the key with all its subkeys and returns false once the key is gone, while
  // the sibling .tga key stays.
  EXPECT_TRUE(reg.DeleteKey("LumraImage"));  // with everything below it
  EXPECT_FALSE(reg.KeyExists("LumraImage\\shell"));
  EXPECT_FALSE(reg.DeleteKey("LumraImage"));
  EXPECT_TRUE(reg.KeyExists(".tga"));
}

TEST_F(RegistryTest, ChangesReachTheFileOnlyWhenTheKeyCloses) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteInteger("wy", 10);
  reg.WriteInteger("wx", 20);
  // Writes stay in memory until CloseKey, so the file does not exist yet and another TRegistry
  // cannot see the key.
  EXPECT_FALSE(std::filesystem::exists(HiveFile()));
  EXPECT_EQ(reg.ReadInteger("wy"), 10);  // the open key sees its own changes
  {
    TRegistry other;
    EXPECT_FALSE(other.KeyExists(kKey));
  }
  reg.CloseKey();
  TRegistry other;
  ASSERT_TRUE(other.OpenKeyReadOnly(kKey));
  EXPECT_EQ(other.ReadInteger("wx"), 20);
}

TEST_F(RegistryTest, HandWrittenFilesInTheEditorsFormsAreRead) {
  struct Case {
    const char* label;
    std::string text;
  };
  const std::string body =
      "; a comment\n[HKEY_CURRENT_USER\\SOFTWARE\\Korvaline\\Lumra]\n\"ssdelay\"=dword:1E\n"
      "\"prTop\"=hex:00,00,00,00,\\\n    00,00,08,40\n\"a \\\"b\\\" \\\\c\\x\"=\"d:\\\\e\\f\"\n";
  std::string utf16 = "\xFF\xFE";
  // Following each byte with a zero gives UTF-16 little-endian after the FF FE mark, which works
  // here because the text is all ASCII.
  for (const char c : "Windows Registry Editor Version 5.00\r\n\r\n" + body) {
    utf16 += c;
    utf16 += '\0';
  }
  const Case cases[] = {
      {"LF line ends", "Windows Registry Editor Version 5.00\n\n" + body},
      {"byte-order mark", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n" + body},
      {"UTF-16 from the registry editor", utf16},
      {"the older header", "REGEDIT4\n" + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteHive(c.text);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reg.ReadInteger("ssdelay"), 30);
    EXPECT_EQ(reg.ReadFloat("prTop"), 3.0);
    EXPECT_EQ(reg.ReadString("a \"b\" \\c\\x"), "d:\\e\\f");  // an unknown escape stands for itself
    EXPECT_FALSE(std::filesystem::exists(HiveFile() + ".corrupt"));
  }
}

TEST_F(RegistryTest, ValuesOfOtherTypesAndOtherKeysSurviveAWrite) {
  // A key unrelated to Lumra, plus values of the types hex(2), hex(7) and hex(b) that TRegistry
  // never writes, must come back unchanged after a write.
  WriteHive(Hive("[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\"Wallpaper\"=\"/tmp/w.bmp\"\r\n\r\n"
                 "[HKEY_CURRENT_USER\\SOFTWARE\\Korvaline\\Lumra]\r\n"
                 "\"path\"=hex(2):25,00,48,00,00,00\r\n\"list\"=hex(7):61,00,00,00,00,00\r\n"
                 "\"big\"=hex(b):01,00,00,00,00,00,00,00\r\n"));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  reg.WriteInteger("zoom", 0);
  reg.CloseKey();
  const std::string text = HiveText();
  for (const char* line : {"\"Wallpaper\"=\"/tmp/w.bmp\"\r\n", "\"path\"=hex(2):25,00,48,00,00,00\r\n",
                           "\"list\"=hex(7):61,00,00,00,00,00\r\n", "\"big\"=hex(b):01,00,00,00,00,00,00,00\r\n",
                           "\"zoom\"=dword:00000000\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

TEST_F(RegistryTest, ADamagedFileIsKeptAsideAndTheHiveStartsEmpty) {
  // Each text is damaged in one way: no header, a value before any key, a key of another root, a
  // dword wider than eight hex digits, a bad hex digit, an unclosed string, a value of -, or a
  // continuation with no following line.
  const std::string damaged[] = {
      "[HKEY_CURRENT_USER\\SOFTWARE]\r\n",  // no header
      Hive("\"orphan\"=dword:1\r\n"),
      Hive("[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"),
      Hive("[HKEY_CURRENT_USER\\SOFTWARE]\r\n\"x\"=dword:123456789\r\n"),
      Hive("[HKEY_CURRENT_USER\\SOFTWARE]\r\n\"x\"=hex:0g\r\n"),
      Hive("[HKEY_CURRENT_USER\\SOFTWARE]\r\n\"x\"=\"open\r\n"),
      Hive("[HKEY_CURRENT_USER\\SOFTWARE]\r\n\"x\"=-\r\n"),
      Hive("[HKEY_CURRENT_USER\\SOFTWARE]\r\n\"x\"=hex:00,\\\r\n"),
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    // Removes the previous case's copy, so each damaged file is kept under the plain .corrupt
    // name.
    std::filesystem::remove(HiveFile() + ".corrupt");
    WriteHive(text);
    ::testing::internal::CaptureStderr();
    TRegistry reg;
    // The first access moves the damaged hive aside, prints one stderr line naming where it went,
    // and reads the hive as empty.
    EXPECT_FALSE(reg.KeyExists("SOFTWARE"));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(HiveFile() + ".corrupt"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(HiveFile()));
    const std::vector<uint8_t> kept = ReadFileBytes(HiveFile() + ".corrupt");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), text);
  }

  // A second damaged file does not replace the first one kept.
  WriteHive("garbage");
  ::testing::internal::CaptureStderr();
  {
    // This object leaves scope without CloseKey, and the value still reads back below, so
    // destroying it writes the open key.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("after", 1);
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::exists(HiveFile() + ".corrupt"));
  // Because .corrupt is already taken, the second damaged file goes to .corrupt-1.
  const std::vector<uint8_t> second = ReadFileBytes(HiveFile() + ".corrupt-1");
  EXPECT_EQ(std::string(second.begin(), second.end()), "garbage");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  EXPECT_EQ(reg.ReadInteger("after"), 1);
}

TEST_F(RegistryTest, AFailedWriteIsReportedByCloseKeyOnce) {
  const std::string blocker = dir.File("not a folder");
  // A plain file stands where the hive folder's parent should be, so creating the folder fails,
  // and the write fails with it.
  WriteHive("plain file", "not a folder");
  ScopedEnvironment elsewhere("LUMRA_REGISTRY_DIR", blocker + "/registry");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  reg.WriteInteger("zoom", 0);
  EXPECT_THROW(reg.CloseKey(), ERegistryException);
  ::testing::internal::CaptureStderr();
  reg.CloseKey();  // nothing left to write
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(RegistryTest, TemporaryFilesOfAKilledWriterAreIgnoredThenCleaned) {
  // The hive holds zoom 50 (00000032). The leftover temporary file, cut off mid-line, holds 25
  // (00000019) and must not be read.
  WriteHive(Hive("[HKEY_CURRENT_USER\\SOFTWARE\\Korvaline\\Lumra]\r\n\"zoom\"=dword:00000032\r\n"));
  WriteHive(Hive("[HKEY_CURRENT_USER\\SOFTWARE\\Korvaline\\Lumra]\r\n\"zoom\"=dword:00000019\r\n\"half"),
            "HKEY_CURRENT_USER.reg.tmp-12345");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, false));
  EXPECT_EQ(reg.ReadInteger("zoom"), 50);
  reg.WriteInteger("zoom", 0);
  // Closing the key removes the stale temporary file, leaving only the hive in the folder.
  reg.CloseKey();
  EXPECT_FALSE(std::filesystem::exists(dir.File("HKEY_CURRENT_USER.reg.tmp-12345")));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"HKEY_CURRENT_USER.reg"});
}

// Runs body in a child process; returns its pid.
template <class Body>
pid_t Spawn(Body body) {
  // In the child, _exit skips the destructors and exit handlers copied from the parent, including
  // the test framework's. An exception becomes exit status 1.
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  return pid;
}

int ExitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal reports -1, so only a normal exit status counts.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two processes each write 40 values of their own plus a last-round value, opening and closing the
// key every round. The test passes only if each close keeps the values the other process wrote in
// between.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kRounds = 40;
  std::vector<pid_t> writers;
  for (const char* who : {"first", "second"}) {
    writers.push_back(Spawn([who] {
      for (int round = 0; round < kRounds; ++round) {
        TRegistry reg;
        if (!reg.OpenKey(kKey, true)) ::_exit(2);
        reg.WriteInteger(std::string(who) + std::to_string(round), round);
        reg.WriteString(std::string(who) + " last", std::to_string(round));
        reg.CloseKey();
      }
    }));
  }
  for (const pid_t writer : writers) EXPECT_EQ(ExitStatus(writer), 0);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  for (const char* who : {"first", "second"}) {
    for (int round = 0; round < kRounds; ++round)
      EXPECT_EQ(reg.ReadInteger(std::string(who) + std::to_string(round)), round) << who << round;
    EXPECT_EQ(reg.ReadString(std::string(who) + " last"), std::to_string(kRounds - 1));
  }
}

TEST_F(RegistryTest, AWriterKilledAtAnyMomentLeavesAWholeFile) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("kept", "yes");
  }
  // A large binary value makes each hive file big, which gives the kill more moments that fall
  // inside a write.
  const std::vector<uint8_t> bulk(20000, 0xAB);
  for (int attempt = 0; attempt < 15; ++attempt) {
    const pid_t writer = Spawn([&] {
      // Loops until the process is killed, rewriting the hive with the bulk value and a new round
      // number each time.
      for (int round = 0;; ++round) {
        TRegistry reg;
        reg.OpenKey(kKey, true);
        reg.WriteBinaryData("bulk", bulk.data(), bulk.size());
        reg.WriteInteger("round", round);
        reg.CloseKey();
      }
    });
    // The wait grows from 5 ms to 47 ms over the 15 attempts, so the kills fall at different
    // points.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + attempt * 3));
    ::kill(writer, SIGKILL);
    ExitStatus(writer);
    ::testing::internal::CaptureStderr();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
    EXPECT_EQ(reg.ReadString("kept"), "yes");
    // Empty stderr means the hive was not found damaged and moved aside.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // nothing damaged
  }
  EXPECT_FALSE(std::filesystem::exists(HiveFile() + ".corrupt"));
}

TEST(RegistryFolder, FollowsTheOverrideThenTheConfigurationHome) {
  struct Case {
    std::optional<std::string> override, config, home;
    const char* folder;
  };
  // An empty override counts as unset, and a relative XDG_CONFIG_HOME gives way to HOME/.config.
  // The hive file is the root key's name plus .reg inside the chosen folder.
  const Case cases[] = {
      {"/tmp/reg", "/cfg", "/home/u", "/tmp/reg"},
      {"", "/cfg", "/home/u", "/cfg/lumra/registry"},
      {std::nullopt, "/cfg", "/home/u", "/cfg/lumra/registry"},
      {std::nullopt, "relative", "/home/u", "/home/u/.config/lumra/registry"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.config/lumra/registry"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment override("LUMRA_REGISTRY_DIR", c.override);
    ScopedEnvironment config("XDG_CONFIG_HOME", c.config);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(TRegistry::HiveFolder(), c.folder);
    EXPECT_EQ(TRegistry::HiveFileName(HKEY_CLASSES_ROOT), std::string(c.folder) + "/HKEY_CLASSES_ROOT.reg");
  }
}

}  // namespace
}  // namespace lumra
