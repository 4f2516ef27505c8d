// The colour manager's row routines, reached as readers reach them: through ConvertRow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/raster_color.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUntouched = 0x77;  // targets start filled with it, to show bytes left alone

uint8_t CountFor(TPixelScheme scheme) {
  switch (scheme) {
    case psIndexed:
    case psGray:
    case psGrayAlpha:
      return 1;
    case psRGBAlpha:
    case psBGRAlpha:
    case psCMYK:
      return 4;
    default:
      return 3;
  }
}

// A row format with the sample counts the schemes have.
TRowFormat Rows(TPixelScheme sourceScheme, uint8_t sourceBits, TPixelScheme targetScheme, uint8_t targetBits = 8,
                TRowOptions sourceOptions = {}, TRowOptions targetOptions = {}) {
  return {sourceScheme, sourceBits, CountFor(sourceScheme), targetScheme, targetBits, CountFor(targetScheme),
          sourceOptions, targetOptions};
}

Bytes ConvertPlanes(const TRowFormat& setup, const std::vector<Bytes>& planes, size_t targetBytes, uint32_t pixelCount,
                    uint8_t mask = 0xFF) {
  TColorManager manager;
  manager.Configure(setup);
  std::vector<const void*> pointers;
  for (const Bytes& plane : planes) pointers.push_back(plane.data());
  Bytes target(targetBytes, kUntouched);
  manager.ConvertRow(pointers.data(), pointers.size(), target.data(), pixelCount, mask);
  return target;
}

Bytes Convert(const TRowFormat& setup, const Bytes& source, size_t targetBytes, uint32_t pixelCount, uint8_t mask = 0xFF) {
  return ConvertPlanes(setup, {source}, targetBytes, pixelCount, mask);
}

// The planes of an interleaved row of samplesPerPixel samples of sampleBytes bytes.
std::vector<Bytes> SplitIntoPlanes(const Bytes& row, unsigned samplesPerPixel, unsigned sampleBytes) {
  std::vector<Bytes> planes(samplesPerPixel);
  for (size_t at = 0; at < row.size(); at += sampleBytes) {
    Bytes& plane = planes[(at / sampleBytes) % samplesPerPixel];
    plane.insert(plane.end(), row.begin() + static_cast<long>(at), row.begin() + static_cast<long>(at + sampleBytes));
  }
  return planes;
}

struct ColorCase {
  const char* name;
  TRowFormat setup;
  Bytes source;  // interleaved
  uint32_t pixelCount;
  Bytes expected;
};

// Each case runs on an interleaved row and on the same samples split into planes.
void CheckColorCases(const std::vector<ColorCase>& cases) {
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned sampleBytes = c.setup.SourceSampleBits == 16 ? 2 : 1;
    const unsigned samplesPerPixel = static_cast<unsigned>(c.source.size() / sampleBytes / c.pixelCount);
    EXPECT_EQ(Convert(c.setup, c.source, c.expected.size(), c.pixelCount), c.expected) << "interleaved";
    EXPECT_EQ(ConvertPlanes(c.setup, SplitIntoPlanes(c.source, samplesPerPixel, sampleBytes), c.expected.size(),
                            c.pixelCount),
              c.expected)
        << "planar";
  }
}

TEST(ColorRowsTest, RGBAndBGRKeepOrReverseTheComponents) {
  const TRowOptions gamma = {roGammaCorrect};
  const TRowOptions swap = {roSwapBytes};
  CheckColorCases({
      {"RGB to BGR", Rows(psRGB, 8, psBGR), {10, 20, 30, 1, 2, 3}, 2, {30, 20, 10, 3, 2, 1}},
      {"RGB to RGB", Rows(psRGB, 8, psRGB), {10, 20, 30}, 1, {10, 20, 30}},
      {"BGR to BGR", Rows(psBGR, 8, psBGR), {10, 20, 30}, 1, {10, 20, 30}},
      {"BGR to RGB", Rows(psBGR, 8, psRGB), {10, 20, 30}, 1, {30, 20, 10}},
      {"RGB to BGR, gamma", Rows(psRGB, 8, psBGR, 8, {}, gamma), {10, 20, 30}, 1, {96, 80, 59}},
      {"RGB to RGB, gamma", Rows(psRGB, 8, psRGB, 8, {}, gamma), {10, 20, 30}, 1, {59, 80, 96}},
      {"16-bit swapped", Rows(psRGB, 16, psBGR, 8, swap), {0x12, 0x34, 0, 0, 0xFF, 0xFF}, 1, {255, 0, 18}},
      {"16-bit as stored", Rows(psRGB, 16, psBGR), {0x34, 0x12, 0, 0, 0xFF, 0xFF}, 1, {255, 0, 18}},
      {"16-bit, gamma", Rows(psRGB, 16, psRGB, 8, {}, gamma), {0x0A, 0x0A, 0x14, 0x14, 0x1E, 0x1E}, 1, {59, 80, 96}},
      {"4-bit source writes nothing", Rows(psRGB, 4, psBGR), {1, 2, 3}, 1, {kUntouched, kUntouched, kUntouched}},
  });
}

// Every big-endian 16-bit value narrows to v * 255 div 65535, with and without alpha, in a row
// (every pixel at once) and in planes.
TEST(ColorRowsTest, EverySixteenBitValueNarrowsByTheSameRule) {
  for (const auto& [scheme, target] : {std::pair{psRGB, psBGR}, std::pair{psRGBAlpha, psBGRAlpha}}) {
    const unsigned samples = CountFor(scheme);
    const uint32_t pixelCount = (65536 + samples - 1) / samples;
    Bytes source, expected(size_t{pixelCount} * samples);
    for (uint32_t i = 0; i < pixelCount * samples; ++i) {
      const uint32_t value = (i * 7919) % 65536;  // all values, in an order that mixes neighbours
      source.push_back(static_cast<uint8_t>(value >> 8));
      source.push_back(static_cast<uint8_t>(value));
      const uint32_t sample = i % samples;
      const uint32_t placed = sample < 3 ? i - sample + (2 - sample) : i;  // red and blue trade places
      expected[placed] = static_cast<uint8_t>(value * 255 / 65535);
    }
    CheckColorCases({{samples == 3 ? "RGB" : "RGBA", Rows(scheme, 16, target, 8, {roSwapBytes}), source, pixelCount,
                      expected}});
  }
}

TEST(ColorRowsTest, AlphaIsCarriedSkippedOrLeftAlone) {
  const TRowOptions gamma = {roGammaCorrect};
  CheckColorCases({
      {"RGBA to BGRA", Rows(psRGBAlpha, 8, psBGRAlpha), {10, 20, 30, 40, 1, 2, 3, 4}, 2, {30, 20, 10, 40, 3, 2, 1, 4}},
      {"BGRA to BGRA", Rows(psBGRAlpha, 8, psBGRAlpha), {10, 20, 30, 40}, 1, {10, 20, 30, 40}},
      {"RGBA to BGR", Rows(psRGBAlpha, 8, psBGR), {10, 20, 30, 40, 1, 2, 3, 4}, 2, {30, 20, 10, 3, 2, 1}},
      {"RGB to BGRA", Rows(psRGB, 8, psBGRAlpha), {10, 20, 30}, 1, {30, 20, 10, kUntouched}},
      {"RGBA to BGRA, gamma spares alpha", Rows(psRGBAlpha, 8, psBGRAlpha, 8, {}, gamma), {10, 20, 30, 40}, 1,
       {96, 80, 59, 40}},
      {"16-bit alpha", Rows(psRGBAlpha, 16, psBGRAlpha, 8, {roSwapBytes}, gamma),
       {0, 0, 0, 0, 0, 0, 0x80, 0x00}, 1, {0, 0, 0, 127}},
  });
}

// Colours stored multiplied by their alpha are divided by it again, rounded: 50 * 255 / 128
// gives 100, 100 * 255 / 128 gives 199; no alpha leaves no colour; more colour than alpha
// (a damaged file) stops at 255.
TEST(ColorRowsTest, AssociatedAlphaIsDividedOut) {
  const TRowOptions associated = {roAssociatedAlpha};
  CheckColorCases({
      {"8-bit", Rows(psRGBAlpha, 8, psBGRAlpha, 8, associated), {50, 100, 128, 128, 7, 7, 7, 0, 200, 0, 0, 100}, 3,
       {255, 199, 100, 128, 0, 0, 0, 0, 0, 0, 255, 100}},
      {"gamma after the division", Rows(psRGBAlpha, 8, psRGBAlpha, 8, associated, {roGammaCorrect}), {5, 10, 15, 128},
       1, {59, 80, 96, 128}},
      // $2000 / $4000 is a half: 127, where the bytes alone (31 / 63) would give 125.
      {"16-bit, divided before the reduction", Rows(psRGBAlpha, 16, psBGRAlpha, 8, {roAssociatedAlpha, roSwapBytes}),
       {0x20, 0x00, 0x20, 0x00, 0x20, 0x00, 0x40, 0x00}, 1, {127, 127, 127, 63}},
      {"no alpha in the target: as stored", Rows(psRGBAlpha, 8, psBGR, 8, associated), {50, 100, 128, 128}, 1,
       {128, 100, 50}},
  });
}

TEST(ColorRowsTest, CMYKSubtractsInkFromWhite) {
  const TRowOptions swap = {roSwapBytes};
  const TRowOptions inverted = {roInvertedInk};
  CheckColorCases({
      {"no ink is white", Rows(psCMYK, 8, psBGR), {0, 0, 0, 0}, 1, {255, 255, 255}},
      {"full ink is black", Rows(psCMYK, 8, psBGR), {255, 255, 255, 255}, 1, {0, 0, 0}},
      {"magenta", Rows(psCMYK, 8, psRGB), {0, 255, 0, 0}, 1, {255, 0, 255}},
      // 255 - X - K + X * K div 255 for (100, 50, 0) and K = 20
      {"mixed", Rows(psCMYK, 8, psBGR), {100, 50, 0, 20}, 1, {235, 188, 142}},
      {"alpha target left alone", Rows(psCMYK, 8, psBGRAlpha), {0, 255, 0, 0}, 1, {255, 0, 255, kUntouched}},
      // e = X * K div 65535, f = (X + K - e) * 255 div 65535: $8000 with K = $4000 gives 255 - 159
      {"16-bit", Rows(psCMYK, 16, psRGB), {0x00, 0x80, 0xFF, 0xFF, 0, 0, 0x00, 0x40}, 1, {96, 0, 192}},
      {"16-bit swapped", Rows(psCMYK, 16, psRGB, 8, swap), {0x80, 0x00, 0xFF, 0xFF, 0, 0, 0x40, 0x00}, 1, {96, 0, 192}},
      // Inverted ink: the same colours from every bit flipped.
      {"inverted, no ink", Rows(psCMYK, 8, psBGR, 8, inverted), {255, 255, 255, 255}, 1, {255, 255, 255}},
      {"inverted, mixed", Rows(psCMYK, 8, psBGR, 8, inverted), {155, 205, 255, 235}, 1, {235, 188, 142}},
      {"inverted, alpha target", Rows(psCMYK, 8, psBGRAlpha, 8, inverted), {255, 0, 255, 255}, 1,
       {255, 0, 255, kUntouched}},
      {"inverted 16-bit swapped", Rows(psCMYK, 16, psRGB, 8, swap | inverted),
       {0x7F, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xBF, 0xFF}, 1, {96, 0, 192}},
  });
}

// Long interleaved rows take a vector path: every ink and black pair, in both orders, with
// row lengths around its step so that the tail is covered too.
TEST(ColorRowsTest, CMYKLongRowsMatchTheFormulaForEveryInkAndBlack) {
  for (const TPixelScheme target : {psBGR, psRGB}) {
    for (const uint32_t pixelCount : {65536u, 65537u, 65538u, 65539u}) {
      Bytes source(size_t{pixelCount} * 4);
      for (uint32_t i = 0; i < pixelCount; ++i) {
        const uint8_t ink = uint8_t(i), black = uint8_t(i >> 8);
        const uint8_t pixel[4] = {ink, uint8_t(255 - ink), uint8_t(ink / 2), black};
        std::copy(pixel, pixel + 4, source.begin() + i * 4);
      }
      const Bytes result = ConvertPlanes(Rows(psCMYK, 8, target), {source}, size_t{pixelCount} * 3 + 3, pixelCount);
      for (uint32_t i = 0; i < pixelCount; ++i) {
        for (int c = 0; c < 3; ++c) {
          const int ink = source[i * 4 + c], black = source[i * 4 + 3];
          const int expected = std::clamp(255 - ink - black + ink * black / 255, 0, 255);
          const int place = target == psBGR ? 2 - c : c;
          ASSERT_EQ(result[i * 3 + place], expected) << "pixel " << i << " sample " << c;
        }
      }
      EXPECT_EQ(Bytes(result.end() - 3, result.end()), Bytes(3, kUntouched));
    }
  }
}

TEST(ColorRowsTest, YCbCrAndPhotoYCCGoThroughTheTables) {
  CheckColorCases({
      {"neutral grey", Rows(psYCbCr, 8, psBGR), {128, 128, 128}, 1, {128, 128, 128}},
      // red 100 - 109 clamps to 0, green 100 - 25 + 56, blue 100 + 128
      {"clamped colour", Rows(psYCbCr, 8, psRGB), {100, 200, 50}, 1, {0, 131, 228}},
      {"16-bit reduced to 8", Rows(psYCbCr, 16, psBGR), {0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80}, 1, {255, 255, 255}},
      {"16-bit swapped", Rows(psYCbCr, 16, psBGR, 8, {roSwapBytes}), {0x40, 0x00, 0x80, 0x80, 0x80, 0x80}, 1,
       {63, 63, 63}},
      {"Photo YCC neutral", Rows(psPhotoYCC, 8, psBGR), {100, 156, 137}, 1, {100, 100, 100}},
      {"Photo YCC alpha target", Rows(psPhotoYCC, 8, psRGBAlpha), {100, 156, 137}, 1, {100, 100, 100, kUntouched}},
  });
}

// L*a*b* relative to D50, adapted to sRGB's D65 and through sRGB's transfer curve: the values
// LittleCMS gives (transicc -t1 -i*Lab -o*sRGB), rounded.
TEST(ColorRowsTest, LabBecomesSRGB) {
  const TRowOptions biased = {roLabBiasedChroma};
  const TRowOptions scaled = {roLabByteScale, roLabBiasedChroma};
  CheckColorCases({
      {"white, signed chroma", Rows(psCIELab, 8, psBGR), {100, 0, 0}, 1, {255, 255, 255}},
      {"white, biased chroma", Rows(psCIELab, 8, psBGR, 8, biased), {100, 128, 128}, 1, {255, 255, 255}},
      {"white, byte scale", Rows(psCIELab, 8, psRGB, 8, scaled), {255, 128, 128}, 1, {255, 255, 255}},
      {"mid grey", Rows(psCIELab, 8, psBGR), {50, 0, 0}, 1, {119, 119, 119}},
      {"black", Rows(psCIELab, 8, psBGR), {0, 0, 0}, 1, {0, 0, 0}},
      // a* = +127 (signed) pushes towards red, away from green, beyond what sRGB holds
      {"red", Rows(psCIELab, 8, psRGB), {50, 127, 0}, 1, {255, 0, 126}},
      {"green-yellow", Rows(psCIELab, 8, psRGB), {60, 216, 30}, 1, {74, 162, 88}},  // a* = -40
      {"dark, linear branch", Rows(psCIELab, 8, psRGB), {5, 20, 236}, 1, {32, 3, 44}},  // b* = -20
      {"alpha target left alone", Rows(psCIELab, 8, psBGRAlpha, 8, scaled), {255, 128, 128}, 1,
       {255, 255, 255, kUntouched}},
      // L* 59.9995, a* -40.5, b* 31: the low bytes count (the high bytes alone give 70, 163, 86).
      {"16-bit signed", Rows(psCIELab, 16, psRGB, 8, {roLabByteScale}), {0x99, 0x99, 0x80, 0xD7, 0x00, 0x1F}, 1,
       {73, 162, 86}},
      {"16-bit biased, swapped", Rows(psCIELab, 16, psBGR, 8, {roLabByteScale, roLabBiasedChroma, roSwapBytes}),
       {0x99, 0x99, 0x57, 0x80, 0x9F, 0x00}, 1, {86, 162, 73}},
  });
}

// Samples relative to another white are adapted from that white: D65 white stays white, and
// colours come out as the white-point-free conversion under D65 gives them.
TEST(ColorRowsTest, LabWhitePointComesFromTheFile) {
  const auto convert = [](double x, double y, const Bytes& lab) {
    TColorManager manager;
    manager.Configure(Rows(psCIELab, 8, psRGB));
    manager.SetLabWhitePoint(x, y);
    Bytes target(3, kUntouched);
    manager.ConvertRow({lab.data()}, target.data(), 1, 0xFF);
    return target;
  };
  const Bytes greenYellow = {60, 216, 30};
  EXPECT_EQ(convert(0.3127, 0.3290, {100, 0, 0}), (Bytes{255, 255, 255}));
  EXPECT_EQ(convert(0.3127, 0.3290, greenYellow), (Bytes{82, 161, 90}));
  // No white, or none that is a colour: D50.
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {0.6, 0.5}, {0.3, -1.0}, {std::nan(""), 0.3}}) {
    EXPECT_EQ(convert(x, y, greenYellow), (Bytes{74, 162, 88})) << x << ", " << y;
  }
}

struct GrayCase {
  const char* name;
  TRowFormat setup;
  Bytes source;
  uint32_t pixelCount;
  Bytes expected;
};

TEST(ColorRowsTest, GreyAndIndexedSamplesChangeDepth) {
  const TRowOptions swap = {roSwapBytes};
  const GrayCase cases[] = {
      {"grey 16 to 8, swapped", Rows(psGray, 16, psGray, 8, swap), {0x12, 0x34, 0xFF, 0xFF}, 2, {18, 255}},
      {"grey 16 to 8, as stored", Rows(psGray, 16, psGray, 8), {0x34, 0x12}, 1, {18}},
      {"grey 8 to 16", Rows(psGray, 8, psGray, 16), {0x01, 0xFF}, 2, {0x01, 0x01, 0xFF, 0xFF}},
      {"grey 16 to 16, swapped", Rows(psGray, 16, psGray, 16, swap), {0x12, 0x34}, 1, {0x34, 0x12}},
      {"grey alpha 8, alpha skipped", Rows(psGrayAlpha, 8, psIndexed, 8), {5, 99, 6, 99}, 2, {5, 6}},
      {"grey alpha 16 to 8", Rows(psGrayAlpha, 16, psIndexed, 8, swap), {0xFF, 0xFF, 0, 0, 0x80, 0, 0x12, 0x34}, 2,
       {255, 127}},
      {"repack 1 to 4", Rows(psIndexed, 1, psIndexed, 4), {0xA0}, 4, {0xF0, 0xF0}},
      {"repack 2 to 4", Rows(psGray, 2, psGray, 4), {0b00011011}, 4, {0x05, 0xAF}},
      {"repack 4 to 1 keeps the other bits", Rows(psIndexed, 4, psIndexed, 1), {0x0F, 0xF0}, 4, {0x67}},
      {"repack 3 to 8 across bytes", Rows(psIndexed, 3, psIndexed, 8), {0x29, 0xCB, 0xB8}, 8,
       {36, 72, 109, 145, 182, 218, 255, 0}},
      {"repack 8 to 8", Rows(psIndexed, 8, psIndexed, 8), {1, 2, 3}, 3, {1, 2, 3}},
      {"indexed 16 to 16, swapped", Rows(psIndexed, 16, psIndexed, 16, swap), {0x12, 0x34, 0xAB, 0xCD}, 2,
       {0x34, 0x12, 0xCD, 0xAB}},
      {"indexed 16 to 16", Rows(psIndexed, 16, psIndexed, 16), {0x12, 0x34}, 1, {0x12, 0x34}},
      {"indexed 16 to 4", Rows(psIndexed, 16, psIndexed, 4, swap), {0xFF, 0xFF, 0x80, 0x00}, 2, {0xF7}},
      {"indexed 16 to 8", Rows(psIndexed, 16, psIndexed, 8), {0x00, 0x80}, 1, {127}},
      {"indexed 1 to 16", Rows(psIndexed, 1, psIndexed, 16), {0x80}, 2, {0xFF, 0xFF, 0x00, 0x00}},
      // 1 * 65535 div 7 = 9362 = $2492, stored most significant byte first when swapped
      {"indexed 3 to 16, swapped", Rows(psIndexed, 3, psIndexed, 16, swap), {0x20}, 1, {0x24, 0x92}},
      {"indexed 3 to 16", Rows(psIndexed, 3, psIndexed, 16), {0x20}, 1, {0x92, 0x24}},
  };
  for (const GrayCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.setup, c.source, c.expected.size(), c.pixelCount), c.expected);
  }
}

TEST(ColorRowsTest, MaskSelectsPixelsAndSourceHoldsOnlyThose) {
  // $AA: pixels 0, 2, 4 and 6 of each group of eight, their samples back to back.
  const Bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Bytes bgr = Convert(Rows(psRGB, 8, psBGR), rgb, 8 * 3, 8, 0xAA);
  const uint8_t u = kUntouched;
  EXPECT_EQ(bgr, (Bytes{3, 2, 1, u, u, u, 6, 5, 4, u, u, u, 9, 8, 7, u, u, u, 12, 11, 10, u, u, u}));

  const Bytes grey = Convert(Rows(psGray, 8, psGray, 8), {1, 2, 3, 4, 5}, 10, 10, 0xAA);
  EXPECT_EQ(grey, (Bytes{1, u, 2, u, 3, u, 4, u, 5, u}));

  // 1-bit: pixels 1, 3, 5 and 7 set from the source's first four bits, the others kept.
  const Bytes bits = Convert(Rows(psIndexed, 1, psIndexed, 1), {0b10100000}, 1, 8, 0x55);
  EXPECT_EQ(bits, (Bytes{0b01100110}));
}

// Packs the pixels that the mask selects, bitsPerPixel each, back to back.
Bytes SelectedPixels(const Bytes& row, unsigned bitsPerPixel, uint32_t pixelCount, uint8_t mask) {
  Bytes packed((pixelCount * bitsPerPixel + 7) / 8 + 1, 0);
  size_t out = 0;
  for (uint32_t i = 0; i < pixelCount; ++i) {
    if (!(mask & (0x80 >> (i % 8)))) continue;
    for (unsigned b = 0; b < bitsPerPixel; ++b, ++out) {
      const size_t in = size_t{i} * bitsPerPixel + b;
      if (row[in / 8] & (0x80 >> (in % 8))) packed[out / 8] |= static_cast<uint8_t>(0x80 >> (out % 8));
    }
  }
  return packed;
}

Bytes WithoutPadding(Bytes row, size_t usedBits) {
  if (usedBits % 8) row[usedBits / 8] &= static_cast<uint8_t>(0xFF00 >> (usedBits % 8));
  return row;
}

TEST(ColorRowsTest, FastPathsAgreeWithTheMaskedPath) {
  struct Case {
    const char* name;
    TRowFormat setup;
    unsigned sourcePixelBits;
    unsigned targetPixelBits;
  };
  const Case cases[] = {
      {"RGB to BGR", Rows(psRGB, 8, psBGR), 24, 24},
      {"RGBA to BGRA", Rows(psRGBAlpha, 8, psBGRAlpha), 32, 32},
      {"RGB to RGB", Rows(psRGB, 8, psRGB), 24, 24},
      {"BGRA to BGRA", Rows(psBGRAlpha, 8, psBGRAlpha), 32, 32},
      {"grey 16 to 16", Rows(psGray, 16, psGray, 16), 16, 16},
      {"indexed 16 to 16", Rows(psIndexed, 16, psIndexed, 16), 16, 16},
      {"indexed 8 to 8", Rows(psIndexed, 8, psIndexed, 8), 8, 8},
      {"grey 4 to 4", Rows(psGray, 4, psGray, 4), 4, 4},
      {"indexed 1 to 1", Rows(psIndexed, 1, psIndexed, 1), 1, 1},
  };
  std::mt19937 random(20240607);
  // Counts around the widths of the vector paths: below one block, one block and a tail, many.
  for (const uint32_t pixelCount : {1u, 5u, 6u, 37u})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pixelCount) + " pixels");
    Bytes row((pixelCount * c.sourcePixelBits + 7) / 8);
    for (uint8_t& byte : row) byte = static_cast<uint8_t>(random());
    const size_t targetBytes = (pixelCount * c.targetPixelBits + 7) / 8;
    const Bytes whole = Convert(c.setup, row, targetBytes, pixelCount);

    TColorManager manager;
    manager.Configure(c.setup);
    Bytes halves(targetBytes, kUntouched);
    for (const uint8_t mask : {uint8_t{0xF0}, uint8_t{0x0F}}) {
      const Bytes selected = SelectedPixels(row, c.sourcePixelBits, pixelCount, mask);
      manager.ConvertRow({selected.data()}, halves.data(), pixelCount, mask);
    }
    // The plain copy also carries the source's padding bits after the last pixel.
    EXPECT_EQ(WithoutPadding(halves, pixelCount * c.targetPixelBits),
              WithoutPadding(whole, pixelCount * c.targetPixelBits));
  }
}

}  // namespace
}  // namespace lumra
