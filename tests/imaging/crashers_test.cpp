// Replays every input a fuzzer ever crashed on (tests/data/crashers/<format>/*), through the
// registry as the program loads files, so a fixed crash stays fixed. Loading may fail, but
// only with our own exception and without leaving a half-loaded graphic behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/raster_formats.h"
#include "platform/bitmap.h"
#include "platform/picture.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

// The fuzzers run with this limit, so the inputs are replayed with it too.
constexpr size_t kFuzzAllocationLimit = size_t{16} << 20;

std::vector<std::string> CrasherFiles() {
  std::vector<std::string> files;
  const std::filesystem::path root = testing::DataFile("crashers");
  if (!std::filesystem::is_directory(root)) return files;
  for (const auto& format : std::filesystem::directory_iterator(root)) {
    if (!format.is_directory()) continue;
    for (const auto& file : std::filesystem::directory_iterator(format.path())) {
      if (file.is_regular_file()) files.push_back(file.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class CrasherReplay : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    StartFormatLibrary();
    previousLimit_ = TBitmap::AllocationLimit();
    TBitmap::SetAllocationLimit(kFuzzAllocationLimit);
  }
  static void TearDownTestSuite() {
    TBitmap::SetAllocationLimit(previousLimit_);
    StopFormatLibrary();
  }

 private:
  static inline size_t previousLimit_ = 0;
};

TEST_P(CrasherReplay, LoadsOrFailsCleanly) {
  TPicture picture;
  try {
    picture.LoadFromFile(GetParam());
  } catch (const Exception& error) {
    EXPECT_NE(std::string(error.what()), "");
    EXPECT_EQ(picture.Graphic(), nullptr) << "a failed load keeps no graphic";
    return;
  }
  ASSERT_NE(picture.Graphic(), nullptr);
  TBitmap copy;  // what the viewer does next; touches every row
  try {
    copy.Assign(*picture.Graphic());
  } catch (const Exception&) {
    // Some graphics cannot become bitmaps; that is an answer, not a crash.
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CrasherReplay, ::testing::ValuesIn(CrasherFiles()), [](const auto& info) {
  std::string name = std::filesystem::path(info.param).parent_path().filename().string() + "_" +
                     std::filesystem::path(info.param).filename().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CrasherReplay);

}  // namespace
}  // namespace lumra
