#include "platform/bitmap_scale.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/exceptions.h"

namespace lumra {
namespace {

TEST(FitWithinTest, KeepsTheAspectAndNeverEnlarges) {
  struct Case {
    int Width, Height, Box;
    TScaledSize Expected;
  };
  for (const Case& c : {Case{1000, 500, 128, {128, 64}}, Case{500, 1000, 256, {128, 256}},
                        Case{640, 480, 256, {256, 192}}, Case{100, 50, 128, {100, 50}}, Case{128, 128, 128, {128, 128}},
                        Case{129, 3, 128, {128, 3}}, Case{3, 1000, 128, {1, 128}}, Case{5000, 1, 256, {256, 1}}}) {
    EXPECT_EQ(FitWithin(c.Width, c.Height, c.Box), c.Expected) << c.Width << " x " << c.Height << " in " << c.Box;
  }
}

// A pf32bit bitmap from blue, green, red, alpha quadruples, row after row.
std::unique_ptr<TBitmap> MakeBitmap(int width, int height, const std::vector<std::array<uint8_t, 4>>& pixels) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf32bit);
  bitmap->SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto& p = pixels[static_cast<size_t>(y * width + x)];
      std::copy(p.begin(), p.end(), bitmap->ScanLine(y) + x * 4);
    }
  }
  return bitmap;
}

std::array<uint8_t, 4> PixelAt(const TBitmap& bitmap, int x, int y) {
  const uint8_t* p = bitmap.ScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Whole and partial source pixels count by the area they share with the destination pixel.
TEST(AreaAveragingTest, SourcePixelsCountByTheirCoveredArea) {
  // 3 -> 2 across: the middle pixel gives half of itself to each side.
  const auto row = MakeBitmap(3, 1, {{0, 30, 0, 255}, {90, 60, 0, 255}, {180, 90, 0, 255}});
  TBitmap out;
  ShrinkByAreaAveraging(*row, out, 2, 1, amOpaque);
  ASSERT_EQ(out.PixelFormat(), pf32bit);
  EXPECT_EQ(PixelAt(out, 0, 0), (std::array<uint8_t, 4>{30, 40, 0, 255}));
  EXPECT_EQ(PixelAt(out, 1, 0), (std::array<uint8_t, 4>{150, 80, 0, 255}));

  // 2 x 4 -> 1 x 2 down and across at once: each output is the mean of a 2 x 2 block.
  // clang-format off
  const auto block = MakeBitmap(2, 4, {{0, 0, 0, 0},  {40, 0, 0, 0},
                                       {80, 0, 0, 0}, {120, 0, 0, 0},
                                       {10, 0, 0, 0}, {10, 0, 0, 0},
                                       {30, 0, 0, 0}, {30, 0, 0, 0}});
  // clang-format on
  ShrinkByAreaAveraging(*block, out, 1, 2, amOpaque);
  EXPECT_EQ(PixelAt(out, 0, 0), (std::array<uint8_t, 4>{60, 0, 0, 255}));
  EXPECT_EQ(PixelAt(out, 0, 1), (std::array<uint8_t, 4>{20, 0, 0, 255}));
}

// The shares of every output pixel add up to one at any ratio, so a flat colour stays flat,
// including the last row and column.
TEST(AreaAveragingTest, FlatColourStaysFlatAtAnyRatio) {
  for (const auto& [from, to] : {std::pair{7, 3}, std::pair{1000, 128}, std::pair{257, 256}, std::pair{5, 5}}) {
    TBitmap flat;
    flat.SetPixelFormat(pf24bit);
    flat.SetSize(from, from / 2 + 1);
    for (int y = 0; y < flat.Height(); ++y) {
      for (int x = 0; x < from; ++x)
        std::copy_n(std::array<uint8_t, 3>{200, 17, 99}.data(), 3, flat.ScanLine(y) + x * 3);
    }
    TBitmap out;
    ShrinkByAreaAveraging(flat, out, to, to / 2 + 1, amOpaque);
    for (int y = 0; y < out.Height(); ++y) {
      for (int x = 0; x < out.Width(); ++x) {
        ASSERT_EQ(PixelAt(out, x, y), (std::array<uint8_t, 4>{200, 17, 99, 255}))
            << from << "->" << to << " at " << x << "," << y;
      }
    }
  }
}

// With alpha, a transparent pixel lends no colour; without it, the fourth byte is ignored.
TEST(AreaAveragingTest, TransparentPixelsLendNoColour) {
  const auto pair = MakeBitmap(2, 1, {{0, 0, 255, 0}, {255, 0, 0, 255}});  // clear red, opaque blue
  TBitmap out;
  ShrinkByAreaAveraging(*pair, out, 1, 1, amAlpha);
  EXPECT_EQ(PixelAt(out, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 128}));
  ShrinkByAreaAveraging(*pair, out, 1, 1, amOpaque);
  EXPECT_EQ(PixelAt(out, 0, 0), (std::array<uint8_t, 4>{128, 0, 128, 255}));

  const auto clear = MakeBitmap(2, 1, {{9, 9, 9, 0}, {9, 9, 9, 0}});
  ShrinkByAreaAveraging(*clear, out, 1, 1, amAlpha);
  EXPECT_EQ(PixelAt(out, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST(AreaAveragingTest, RefusesToEnlargeOrTakeEmptyBitmaps) {
  const auto pair = MakeBitmap(2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  TBitmap out;
  EXPECT_THROW(ShrinkByAreaAveraging(*pair, out, 3, 1, amOpaque), EInvalidGraphicOperation);
  EXPECT_THROW(ShrinkByAreaAveraging(*pair, out, 1, 0, amOpaque), EInvalidGraphicOperation);
  EXPECT_THROW(ShrinkByAreaAveraging(TBitmap(), out, 1, 1, amOpaque), EInvalidGraphicOperation);
}

}  // namespace
}  // namespace lumra
