#include "platform/png_file.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <vector>

#include "platform/exceptions.h"
#include "tests/support/png_reading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::ReadPng;
using testing::ScratchDir;

// A bitmap whose pixels differ in every channel, so a swapped or shifted channel shows.
void FillPattern(TBitmap& bitmap, int width, int height) {
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = uint8_t(x * 40 + y);       // blue
      p[1] = uint8_t(x * 7 + y * 50);   // green
      p[2] = uint8_t(200 - x * 3 - y);  // red
      p[3] = uint8_t(x * 60 + y * 9);   // alpha
    }
  }
}

std::vector<uint8_t> ExpectedRgba(const TBitmap& bitmap, bool withAlpha) {
  TBitmap wide;
  wide.Assign(bitmap);
  const bool hasFourthByte = bitmap.PixelFormat() == pf32bit;
  wide.SetPixelFormat(pf32bit);
  std::vector<uint8_t> rgba;
  for (int y = 0; y < wide.Height(); ++y) {
    const uint8_t* p = wide.ScanLine(y);
    for (int x = 0; x < wide.Width(); ++x, p += 4) {
      rgba.insert(rgba.end(), {p[2], p[1], p[0], uint8_t(withAlpha && hasFourthByte ? p[3] : 255)});
    }
  }
  return rgba;
}

struct PngCase {
  TPixelFormat Format;
  TPngChannels Channels;
};

class PngWriteTest : public ::testing::TestWithParam<PngCase> {};

// Every pixel format comes back with the same colours, as 8-bit RGB or RGBA, with its texts.
TEST_P(PngWriteTest, PixelsAndTextsComeBackThroughLibpng) {
  const auto [format, channels] = GetParam();
  TBitmap bitmap;
  FillPattern(bitmap, 5, 3);
  bitmap.SetPixelFormat(format);
  ScratchDir scratch;
  const std::string file = scratch.File("out.png");
  const std::vector<TPngText> texts{{"Thumb::URI", "file:///tmp/a%20b.tga"}, {"Thumb::MTime", "1700000000"}};
  SavePngFile(bitmap, file, channels, texts);

  const auto png = ReadPng(file);
  EXPECT_EQ(png.Width, 5);
  EXPECT_EQ(png.Height, 3);
  EXPECT_EQ(png.BitDepth, 8);
  const bool rgba = channels == TPngChannels::RGBA;
  EXPECT_EQ(png.ColorType, rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(png.Rgba, ExpectedRgba(bitmap, rgba));
  EXPECT_EQ(png.Texts.at("Thumb::URI"), "file:///tmp/a%20b.tga");
  EXPECT_EQ(png.Texts.at("Thumb::MTime"), "1700000000");
}

INSTANTIATE_TEST_SUITE_P(Formats, PngWriteTest,
                         ::testing::Values(PngCase{pf32bit, TPngChannels::RGBA}, PngCase{pf32bit, TPngChannels::RGB},
                                           PngCase{pf24bit, TPngChannels::RGB}, PngCase{pf24bit, TPngChannels::RGBA},
                                           PngCase{pf16bit, TPngChannels::RGB}, PngCase{pf8bit, TPngChannels::RGB},
                                           PngCase{pf1bit, TPngChannels::RGBA}),
                         [](const auto& info) {
                           return "Format" + std::to_string(info.param.Format) +
                                  (info.param.Channels == TPngChannels::RGBA ? "Rgba" : "Rgb");
                         });

// Refused writes leave no file behind: an empty bitmap, a keyword PNG does not allow.
TEST(PngWriteErrorTest, RefusedWritesLeaveNoFile) {
  ScratchDir scratch;
  const std::string file = scratch.File("out.png");
  TBitmap empty;
  EXPECT_THROW(SavePngFile(empty, file, TPngChannels::RGB), EInvalidGraphicOperation);
  TBitmap bitmap;
  FillPattern(bitmap, 2, 2);
  for (const std::string& key : std::vector<std::string>{"", " lead", "two  spaces", std::string(80, 'k')}) {
    const std::vector<TPngText> texts{{key, "x"}};
    EXPECT_THROW(SavePngFile(bitmap, file, TPngChannels::RGB, texts), EInvalidGraphicOperation) << key;
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

// A stream that takes only so many bytes, then fails as a full disk would.
class FullStream : public TMemoryStream {
 public:
  explicit FullStream(int64_t room) : room_(room) {}
  int64_t Write(const void* buffer, int64_t count) override {
    if (Size() + count > room_) throw EWriteError("Disk full");
    return TMemoryStream::Write(buffer, count);
  }

 private:
  int64_t room_;
};

// The stream's own error reaches the caller through libpng, at any point of the file.
TEST(PngWriteErrorTest, StreamFailuresReachTheCaller) {
  TBitmap bitmap;
  FillPattern(bitmap, 64, 64);
  for (const int64_t room : {0, 8, 40, 200}) {
    FullStream stream(room);
    try {
      WritePngFile(bitmap, stream, TPngChannels::RGBA);
      ADD_FAILURE() << "no error with room for " << room;
    } catch (const EWriteError& error) {
      EXPECT_STREQ(error.what(), "Disk full");
    }
  }
}

}  // namespace
}  // namespace lumra
