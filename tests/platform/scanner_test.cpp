// The scanner kit: frames put together as bitmaps, and real scans from SANE's test backend
// compared with what scanimage makes of the same device and options.
#include "platform/scanner.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/scanner_texts.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/sane_test_device.h"

namespace lumra {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::SaneTestDevice;

// ---- Frames into bitmaps ----

TScanFrame Frame(TScanFrameKind kind, int depth, int width, int bytesPerLine, std::vector<uint8_t> data) {
  // No height is passed: BitmapFromFrames works it out from the data size and bytesPerLine. In the
  // padded grey case, 6 bytes at 3 per line give 2 rows.
  return {kind, depth, width, bytesPerLine, std::move(data)};
}

// Copies the samples in the machine's own byte order, so the 16-bit cases expect the high byte of
// each sample on either byte order.
std::vector<uint8_t> Host16(std::initializer_list<uint16_t> samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), std::data(samples), bytes.size());
  return bytes;
}

TEST(ScanFramesTest, EachKindAndDepthGivesItsPixels) {
  struct Case {
    const char* Name;
    std::vector<TScanFrame> Frames;
    int Width, Height;
    std::vector<uint8_t> Rgb;  // top row first
  };
  // Worked cases. In grey 1-bit, the bits 1,0,1,0,0,0,0,0 and then the first bit of the second
  // byte give black, white, black, five whites and black; the rest of that byte and the third byte
  // are padding. In the 16-bit cases only the high byte is kept, so 0x12FF gives 0x12 and 0xFE01
  // gives 0xFE. In RGB 1-bit, the bits 100 and 011 give red and cyan. Separate colour frames are
  // matched by their kind, whatever order they come in.
  const std::vector<Case> cases{
      // 1 is ink: black. Nine pixels cross a byte; the line has a padding byte.
      {"grey 1-bit", {Frame(sfGray, 1, 9, 3, {0b10100000, 0b10000000, 0xFF})}, 9, 1,
       {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 0, 0, 0}},
      {"grey 8-bit, padded lines", {Frame(sfGray, 8, 2, 3, {10, 200, 99, 30, 40, 99})}, 2, 2,
       {10, 10, 10, 200, 200, 200, 30, 30, 30, 40, 40, 40}},
      {"grey 16-bit in host order", {Frame(sfGray, 16, 2, 4, Host16({0x12FF, 0xAB00}))}, 2, 1,
       {0x12, 0x12, 0x12, 0xAB, 0xAB, 0xAB}},
      {"RGB 8-bit", {Frame(sfRGB, 8, 2, 6, {1, 2, 3, 4, 5, 6})}, 2, 1, {1, 2, 3, 4, 5, 6}},
      {"RGB 16-bit", {Frame(sfRGB, 16, 1, 6, Host16({0x0100, 0x02FF, 0xFE01}))}, 1, 1, {1, 2, 0xFE}},
      {"RGB 1-bit", {Frame(sfRGB, 1, 2, 1, {0b10001100})}, 2, 1, {255, 0, 0, 0, 255, 255}},
      {"three frames, blue first",
       {Frame(sfBlue, 8, 2, 2, {5, 6}), Frame(sfRed, 8, 2, 2, {1, 2}), Frame(sfGreen, 8, 2, 2, {3, 4})}, 2, 1,
       {1, 3, 5, 2, 4, 6}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    // Width and height are asserted before the pixels are compared, so a wrong size stops the case
    // before the pixel comparison runs.
    const std::unique_ptr<TBitmap> bitmap = BitmapFromFrames(test.Frames);
    ASSERT_EQ(bitmap->Width(), test.Width);
    ASSERT_EQ(bitmap->Height(), test.Height);
    EXPECT_EQ(testing::OurRgb(*bitmap), test.Rgb);
  }
}

// Worked failures. Two RGB pixels need 6 bytes per line, but only 5 are given. 2 bytes are less
// than one 4-byte line. Separate colour frames need one each of red, green and blue, all the same
// size, and a grey frame must stand alone.
TEST(ScanFramesTest, FramesThatDoNotFitRaise) {
  const std::vector<std::pair<const char*, std::vector<TScanFrame>>> cases{
      {"no frames", {}},
      {"4-bit samples", {Frame(sfGray, 4, 2, 1, {0})}},
      {"lines shorter than their pixels", {Frame(sfRGB, 8, 2, 5, {1, 2, 3, 4, 5})}},
      {"less than one line", {Frame(sfGray, 8, 4, 4, {1, 2})}},
      {"a colour missing", {Frame(sfRed, 8, 1, 1, {1}), Frame(sfGreen, 8, 1, 1, {1})}},
      {"a colour twice", {Frame(sfRed, 8, 1, 1, {1}), Frame(sfRed, 8, 1, 1, {1}), Frame(sfBlue, 8, 1, 1, {1})}},
      {"colours of different sizes",
       {Frame(sfRed, 8, 1, 1, {1}), Frame(sfGreen, 8, 1, 1, {1, 2}), Frame(sfBlue, 8, 1, 1, {1})}},
      {"two grey frames", {Frame(sfGray, 8, 1, 1, {1}), Frame(sfGray, 8, 1, 1, {1})}},
  };
  for (const auto& [name, frames] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(BitmapFromFrames(frames), EInvalidGraphic);
  }
}

// ---- SANE's test backend ----

class ScannerKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only this fixture's tests are skipped; ScannerKitLoadTest below is a plain TEST and runs
    // even where SANE cannot be used.
    if (!SaneTestDevice::Available()) GTEST_SKIP() << "SANE is not usable here (package libsane1 missing, or a leak-checking build)";
  }

  // One page from the test device with these options.
  static std::unique_ptr<TBitmap> Scan(const TScanOptions& options) {
    // The kit is declared before the session, so the session is destroyed first on return, and the
    // bitmap it returns outlives both.
    TScannerKit kit;
    TScanSession session(kit, "test:0");
    session.SetOptions(options);
    return session.ScanPage();
  }
};

TEST_F(ScannerKitTest, ListsTheTestDevices) {
  // The extra line in the configuration asks the test backend for two devices; the device object
  // stays alive for the whole test.
  const SaneTestDevice device(std::string(testing::kSaneTestConf) + "number_of_devices 2\n");
  TScannerKit kit;
  const std::vector<TImageSource> sources = kit.Sources();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].Name, "test:0");
  EXPECT_EQ(sources[1].Name, "test:1");
  EXPECT_EQ(sources[0].Vendor, "Noname");
  EXPECT_EQ(sources[0].Model, "frontend-tester");
}

TEST_F(ScannerKitTest, NoDeviceIsAnEmptyList) {
  // With no backends, Sources gives an empty list rather than throwing.
  SaneTestDevice::RemoveBackends();
  TScannerKit kit;
  EXPECT_TRUE(kit.Sources().empty());
}

TEST_F(ScannerKitTest, OffersTheModesAndResolutions) {
  const SaneTestDevice device;
  TScannerKit kit;
  TScanSession session(kit, "test:0");
  const TScanChoices choices = session.Choices();
  EXPECT_THAT(choices.Modes, ElementsAre("Gray", "Color"));
  EXPECT_EQ(choices.Mode, "Gray");
  EXPECT_EQ(choices.Resolution, 10);
  EXPECT_EQ(choices.Resolutions.front(), 1);
  EXPECT_EQ(choices.Resolutions.back(), 1200);
  EXPECT_THAT(choices.Resolutions, Contains(300));
  EXPECT_THAT(choices.Resolutions, Contains(10));
}

// Every frame format and depth the test device sends, pixel for pixel against scanimage.
TEST_F(ScannerKitTest, ScansTheTestPatternAsScanimageDoes) {
  if (!testing::HaveProgram("scanimage")) GTEST_SKIP() << "scanimage is not installed (package sane-utils)";
  struct Case {
    const char* Mode;
    const char* Depth;
    const char* ThreePass;
    int Tolerance;  // scanimage scales 16-bit samples, we keep their high byte
  };
  const std::vector<Case> cases{
      {"Color", "8", "no", 0}, {"Gray", "8", "no", 0},  {"Color", "16", "no", 1},
      {"Gray", "16", "no", 1}, {"Color", "8", "yes", 0},
  };
  const SaneTestDevice device;
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.Mode) + " " + test.Depth + " bits, three-pass " + test.ThreePass);
    // The options for our scan and the arguments for scanimage are built from the same case, so
    // both scans use the same settings; three-pass is set only in colour mode.
    TScanOptions options{{"mode", test.Mode}, {"depth", test.Depth}, {"resolution", "25"}};
    std::vector<std::string> arguments{std::string("mode=") + test.Mode, std::string("depth=") + test.Depth,
                                       "resolution=25"};
    if (std::string(test.Mode) == "Color") {
      options.push_back({"three-pass", test.ThreePass});
      arguments.push_back(std::string("three-pass=") + test.ThreePass);
    }
    const std::unique_ptr<TBitmap> ours = Scan(options);
    ASSERT_NE(ours, nullptr);
    const testing::NetpbmImage theirs = testing::ReadNetpbm(SaneTestDevice::ScanimagePicture(arguments));
    ASSERT_EQ(ours->Width(), theirs.width);
    ASSERT_EQ(ours->Height(), theirs.height);
    // 80 mm at 25 dpi is 80 / 25.4 × 25 ≈ 78.7 pixels, which comes out as 78.
    EXPECT_EQ(ours->Width(), 78);  // 80 mm at 25 dpi
    // Tolerance 1 covers the difference between scanimage's scaling of 16-bit samples and our
    // keeping of the high byte.
    EXPECT_TRUE(testing::SamePixels(testing::OurRgba(*ours), testing::RgbaOf(theirs), ours->Width(),
                                    {.channels = 4, .tolerance = test.Tolerance}));
  }
}

// scanimage writes no 1-bit colour, so solid pages show what a set bit means: ink in grey,
// light in colour.
TEST_F(ScannerKitTest, OneBitPagesKeepTheirBlackAndWhite) {
  const SaneTestDevice device;
  for (const char* mode : {"Color", "Gray"}) {
    for (const auto& [picture, level] : {std::pair{"Solid black", 0}, std::pair{"Solid white", 255}}) {
      SCOPED_TRACE(std::string(mode) + ", " + picture);
      // A solid page must come out at 0 or 255 in every byte in both modes, even though a set bit
      // means ink in grey and light in colour.
      const std::unique_ptr<TBitmap> page = Scan({{"mode", mode}, {"depth", "1"}, {"test-picture", picture}});
      ASSERT_NE(page, nullptr);
      const std::vector<uint8_t> rgb = testing::OurRgb(*page);
      EXPECT_EQ(std::count(rgb.begin(), rgb.end(), level), static_cast<ptrdiff_t>(rgb.size()));
    }
  }
}

TEST_F(ScannerKitTest, CancelStopsAScanUnderWay) {
  const SaneTestDevice device;
  TScannerKit kit;
  {
    TScanSession session(kit, "test:0");
    // A slow page: many buffers, each a tenth of a second after the one before.
    session.SetOptions({{"mode", "Color"}, {"resolution", "300"}, {"read-delay", "yes"},
                        {"read-delay-duration", "100000"}});
    // −1 means no progress has been reported yet; the canceller waits for the first report, so
    // Cancel comes while the page is being read and not before the scan starts.
    std::atomic<int> reported{-1};
    std::thread canceller([&] {
      while (reported < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      session.Cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    // The callback writes reported on the scanning thread while the canceller reads it on its own
    // thread, hence the atomic.
    const std::unique_ptr<TBitmap> page = session.ScanPage([&](int percent) { reported = percent; });
    // Joined before the checks, so the thread has finished with the session before the session
    // leaves its scope.
    canceller.join();
    // A cancelled scan returns nullptr rather than throwing, and a report below 100 within 5
    // seconds shows it stopped well before the slow page ended.
    EXPECT_EQ(page, nullptr);
    EXPECT_LT(reported, 100);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  // The source is free again and scans a whole page.
  TScanSession again(kit, "test:0");
  // The first session was destroyed at its closing brace, so a new session on the same kit can
  // open test:0 again.
  EXPECT_NE(again.ScanPage(), nullptr);
}

// One page per scan from a feeder; an empty feeder is the source's failure, said as SANE says it.
TEST_F(ScannerKitTest, AFeederGivesOnePageAScanUntilItIsEmpty) {
  const SaneTestDevice device;
  TScannerKit kit;
  TScanSession session(kit, "test:0");
  session.SetOptions({{"source", "Automatic Document Feeder"}});
  for (int page = 1; page <= 10; ++page) {
    SCOPED_TRACE(page);
    const std::unique_ptr<TBitmap> scanned = session.ScanPage();
    ASSERT_NE(scanned, nullptr);
    // 100 mm at 10 dpi is 100 / 25.4 × 10 ≈ 39.4 lines, so 39; two pages would be about twice
    // that.
    EXPECT_EQ(scanned->Height(), 39);  // one page of 100 mm at 10 dpi, not two
  }
  // The eleventh page must throw ETwainError, with SANE's status text in the message.
  try {
    session.ScanPage();
    ADD_FAILURE() << "an empty feeder scanned";
  } catch (const ETwainError& failure) {
    EXPECT_THAT(failure.Message, HasSubstr("TWAIN_ReportLastError: an error occurred (Document feeder out of documents)"));
  }
}

TEST_F(ScannerKitTest, AnUnknownSourceCannotBeOpened) {
  const SaneTestDevice device;
  TScannerKit kit;
  try {
    // The constructor itself throws for an unknown device name, so no session is ever made.
    TScanSession session(kit, "test:7");
    ADD_FAILURE() << "test:7 opened";
  } catch (const ETwainError& failure) {
    EXPECT_THAT(failure.Message, HasSubstr("Unable to open Source test:7: "));
  }
}

TEST(ScannerKitLoadTest, AMissingLibraryIsNamedInTheFailure) {
  // The override stays in force while the kit is built; this is a plain TEST, so it runs even
  // without SANE.
  const TSaneLibraryOverride missing("/nonexistent/libsane.so.1");
  try {
    TScannerKit kit;
    ADD_FAILURE() << "a missing library loaded";
  } catch (const ETwainError& failure) {
    EXPECT_EQ(failure.Message, "Unable to load Source Manager (/nonexistent/libsane.so.1)");
  }
}

}  // namespace
}  // namespace lumra
