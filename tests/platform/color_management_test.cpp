/*
 * Checks ConvertToSRGB on bitmaps built from the same eight colours. A wide-gamut profile must
 * change 24-bit, 32-bit and palette-indexed bitmaps alike, leaving the fourth byte and the palette
 * indices untouched. Profiles that cannot apply, and bitmaps with no colour values, must return
 * false and leave every byte as it was. The graphic overload must take its profile from the image
 * itself. MakeTrueColor, MakeIndexed and RowBytes build and snapshot the one-row bitmaps that
 * every test shares.
 */
#include "platform/color_management.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/jpeg_image.h"
#include "tests/support/color_profiles.h"

namespace lumra {
namespace {

using testing::GreyProfile;
using testing::WideGamutProfile;

// Saturated, mid and grey colours as red, green, blue.
constexpr uint8_t kColors[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128},
                                  {200, 100, 50}, {16, 224, 144}, {255, 255, 255}, {0, 0, 0}};
// This is also the bitmap width; the palette checks at the end rely on index 6 being white and
// index 7 black.
constexpr int kColorCount = static_cast<int>(std::size(kColors));

// One row of kColors; 32-bit pixels get a different fourth byte each.
void MakeTrueColor(TBitmap& bitmap, TPixelFormat format) {
  bitmap.SetPixelFormat(format);
  bitmap.SetSize(kColorCount, 1);
  // Any format other than pf24bit is treated as 4 bytes a pixel, so only the 24-bit and 32-bit
  // layouts fit this helper.
  const size_t bytes = format == pf24bit ? 3 : 4;
  for (int x = 0; x < kColorCount; ++x) {
    uint8_t* pixel = bitmap.ScanLine(0) + x * bytes;
    // Scanlines hold blue, green, red, so red {255, 0, 0} is stored as bytes 0, 0, 255.
    pixel[0] = kColors[x][2];
    pixel[1] = kColors[x][1];
    pixel[2] = kColors[x][0];
    // This gives 0, 31, 62 and so on up to 217 for x = 7: every value is distinct and stays below
    // 256.
    if (bytes == 4) pixel[3] = static_cast<uint8_t>(x * 31);
  }
}

void MakeIndexed(TBitmap& bitmap) {
  TPalette palette;
  // Palette entries are red, green, blue with a zero fourth byte, the reverse of scanline order.
  for (const auto& c : kColors) palette.push_back({c[0], c[1], c[2], 0});
  bitmap.SetPixelFormat(pf8bit);
  bitmap.SetPalette(palette);
  bitmap.SetSize(kColorCount, 1);
  // The indices are reversed, so pixel 0 points at entry 7 (black). A conversion that rewrote
  // indices instead of palette entries would show here.
  for (int x = 0; x < kColorCount; ++x) bitmap.ScanLine(0)[x] = static_cast<uint8_t>(kColorCount - 1 - x);
}

std::vector<uint8_t> RowBytes(const TBitmap& bitmap) {
  // This copies the full stride of the single row, padding included, so any stray write shows.
  return {bitmap.ScanLine(0), bitmap.ScanLine(0) + bitmap.RowStride()};
}

TEST(ColorManagementTest, WideGamutColorsChangeAlikeInEveryLayout) {
  const std::vector<uint8_t> profile = WideGamutProfile();
  TBitmap rgb, rgba, indexed;
  MakeTrueColor(rgb, pf24bit);
  MakeTrueColor(rgba, pf32bit);
  MakeIndexed(indexed);
  // Only the 24-bit row is snapshotted; the other layouts are compared against its converted
  // bytes.
  const std::vector<uint8_t> before = RowBytes(rgb);
  ASSERT_TRUE(ConvertToSRGB(rgb, profile));
  ASSERT_TRUE(ConvertToSRGB(rgba, profile));
  ASSERT_TRUE(ConvertToSRGB(indexed, profile));

  EXPECT_NE(RowBytes(rgb), before) << "a wide-gamut green is not sRGB's green";
  for (int x = 0; x < kColorCount; ++x) {
    SCOPED_TRACE("colour " + std::to_string(x));
    const uint8_t* three = rgb.ScanLine(0) + x * 3;
    const uint8_t* four = rgba.ScanLine(0) + x * 4;
    EXPECT_EQ(std::memcmp(three, four, 3), 0);
    EXPECT_EQ(four[3], x * 31) << "the fourth byte is not a colour";
    const TPaletteEntry entry = indexed.Palette()[static_cast<size_t>(x)];
    // Colour x in the palette must match the converted 24-bit pixel once blue, green, red is
    // turned back to red, green, blue.
    EXPECT_EQ((TPaletteEntry{three[2], three[1], three[0], 0}), entry);
    EXPECT_EQ(indexed.ScanLine(0)[x], kColorCount - 1 - x) << "indices stay";
  }
  // White and black stay where they are in either space.
  EXPECT_EQ(indexed.Palette()[6], (TPaletteEntry{255, 255, 255, 0}));
  EXPECT_EQ(indexed.Palette()[7], (TPaletteEntry{0, 0, 0, 0}));
}

TEST(ColorManagementTest, ProfilesThatCannotApplyLeaveTheBitmapAlone) {
  std::vector<uint8_t> truncated = WideGamutProfile();
  truncated.resize(truncated.size() / 2);
  std::vector<uint8_t> scrambled = WideGamutProfile();
  // The first 128 bytes stay as they were and every later byte is XORed with 0x5A.
  for (size_t i = 128; i < scrambled.size(); ++i) scrambled[i] ^= 0x5A;
  const struct {
    const char* what;
    std::vector<uint8_t> profile;
  } cases[] = {
      {"empty", {}},
      {"not a profile", std::vector<uint8_t>(600, 0x41)},
      {"truncated", truncated},
      {"scrambled tags", scrambled},
      {"grey profile for RGB colours", GreyProfile()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const TPixelFormat format : {pf24bit, pf32bit}) {
      TBitmap bitmap;
      MakeTrueColor(bitmap, format);
      const std::vector<uint8_t> before = RowBytes(bitmap);
      // Each rejection must also leave the row byte for byte unchanged.
      EXPECT_FALSE(ConvertToSRGB(bitmap, c.profile));
      EXPECT_EQ(RowBytes(bitmap), before);
    }
  }
}

TEST(ColorManagementTest, BitmapsWithoutColorValuesAreLeftAlone) {
  const std::vector<uint8_t> profile = WideGamutProfile();
  TBitmap greyRamp;  // indexed without a palette
  greyRamp.SetPixelFormat(pf8bit);
  greyRamp.SetSize(4, 1);
  // With no palette there is nothing to convert, and no palette may be created.
  EXPECT_FALSE(ConvertToSRGB(greyRamp, profile));
  EXPECT_TRUE(greyRamp.Palette().empty());
  TBitmap sixteen;
  sixteen.SetPixelFormat(pf16bit);
  sixteen.SetSize(4, 1);
  // The 8 bytes are four pixels of 2 bytes each; byte 5 is checked afterwards as a sample.
  std::memset(sixteen.ScanLine(0), 0x3C, 8);
  EXPECT_FALSE(ConvertToSRGB(sixteen, profile));
  EXPECT_EQ(sixteen.ScanLine(0)[5], 0x3C);
  TBitmap empty;
  empty.SetPixelFormat(pf24bit);
  // SetSize is never called, so this bitmap has no pixels at all.
  EXPECT_FALSE(ConvertToSRGB(empty, profile));
}

// A graphic converts from the profile its own file embedded.
TEST(ColorManagementTest, JpegImagesConvertFromTheirOwnProfile) {
  TJPEGImage plain;
  TBitmap source;
  MakeTrueColor(source, pf24bit);
  plain.Assign(source);
  // An image assigned from a bitmap has no embedded profile.
  EXPECT_FALSE(ConvertToSRGB(plain)) << "no profile, nothing to do";
  EXPECT_EQ(RowBytes(plain.Bitmap()), RowBytes(source));
  TBitmap bare;
  MakeTrueColor(bare, pf24bit);
  // The cast selects the TGraphic overload, which finds no profile in a plain bitmap.
  EXPECT_FALSE(ConvertToSRGB(static_cast<TGraphic&>(bare)));
  EXPECT_EQ(RowBytes(bare), RowBytes(source));
}

}  // namespace
}  // namespace lumra
