// What the peer programs make of a file (ImageMagick's convert, the netpbm converters), read
// back as plain samples to compare with our decoding.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace lumra::testing {

// A table-driven test that compares with ImageMagick: skipped where convert is missing.
template <class Case>
class ImageMagickTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
};

struct ImageMagickOptions {
  std::vector<std::string> settings = {};   // before the input: how to read it
  std::vector<std::string> operators = {};  // after the input: what to do to the picture first
  // Decode at 16 bits and bring each sample to 8 as our readers do (v * 255 div 65535), where
  // ImageMagick's own 8-bit rounding would differ from ours.
  bool scaleFrom16Bits = false;
};

// ImageMagick's decoding of `input` (a file name, with a "FORMAT:" prefix or a "[frame]"
// suffix where wanted) as 8-bit samples in the order `map` names them (RGBA, RGB, GRAY), top
// row first. A failing convert is a test failure and gives no samples.
std::vector<uint8_t> ImageMagickPixels(const std::string& input, const std::string& map,
                                       const ImageMagickOptions& options = {});

inline std::vector<uint8_t> ImageMagickRgba(const std::string& input, const ImageMagickOptions& options = {}) {
  return ImageMagickPixels(input, "RGBA", options);
}

// A binary netpbm picture (P5, P6 or P7), its samples brought to 8 bits as v * 255 div maxval.
struct NetpbmImage {
  std::string magic;
  int width = 0, height = 0, depth = 0, maxValue = 0;
  std::vector<uint8_t> samples;
};

NetpbmImage ReadNetpbm(const std::vector<uint8_t>& file);

// What a netpbm converter (giftopnm, pcxtoppm, pngtopam -alphapam) writes for `file`. A failing
// converter is a test failure and gives an empty picture.
NetpbmImage NetpbmDecoding(const std::vector<std::string>& converter, const std::string& file);

// Red, green, blue, alpha of every pixel: grey spread to the three colours, opaque where the
// picture has no alpha.
std::vector<uint8_t> RgbaOf(const NetpbmImage& image);

// A converter's decoding that must be 8-bit P6: red, green, blue bytes, top row first.
std::vector<uint8_t> NetpbmRgb(const std::string& converter, const std::string& file);

}  // namespace lumra::testing
