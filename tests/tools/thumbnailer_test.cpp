// Runs the built lumra-thumbnailer as a file manager does (absolute paths, -s 128 and 256) and
// reads its PNG back through libpng.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/open_picture.h"
#include "imaging/raster_formats.h"
#include "platform/bitmap.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/png_reading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::DataFile;
using ::testing::HasSubstr;
using testing::PngContents;
using testing::ReadPng;
using testing::RunProgram;
using testing::ScratchDir;

int Thumbnail(int size, const std::string& input, const std::string& output, std::string* messages = nullptr) {
  std::string ignored;
  return RunProgram({LUMRA_THUMBNAILER_PATH, "-s", std::to_string(size), input, output},
                    messages ? messages : &ignored);
}

std::string MTimeOf(const std::string& fileName) {
  struct stat status {};
  EXPECT_EQ(::stat(fileName.c_str(), &status), 0);
  return std::to_string(static_cast<long long>(status.st_mtime));
}

// Our own decoding as 8-bit RGBA, opaque.
std::vector<uint8_t> OurOpaqueRgba(const std::string& fileName) {
  StartFormatLibrary();
  TBitmap pixels;
  pixels.Assign(*OpenPicture(fileName));
  StopFormatLibrary();
  pixels.SetPixelFormat(pf24bit);
  std::vector<uint8_t> rgba;
  for (int y = 0; y < pixels.Height(); ++y) {
    const uint8_t* p = pixels.ScanLine(y);
    for (int x = 0; x < pixels.Width(); ++x, p += 3) rgba.insert(rgba.end(), {p[2], p[1], p[0], 255});
  }
  return rgba;
}

struct Difference {
  int Max = 0;
  double Mean = 0;
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size() || a.empty()) return {255, 255};
  Difference difference;
  double total = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int delta = std::abs(a[i] - b[i]);
    difference.Max = std::max(difference.Max, delta);
    total += delta;
  }
  difference.Mean = total / static_cast<double>(a.size());
  return difference;
}

// One picture of every format the readers take, small enough to be its own thumbnail: the
// PNG has the picture's size, its pixels and the tags that tie it to the file.
TEST(ThumbnailerTest, EveryFormatMakesATaggedThumbnail) {
  ScratchDir scratch;
  std::vector<std::string> names{
      "targa/rgb24_rle_top.tga", "bmp/rgb24_v3.bmp", "pcx/rgb24.pcx", "gif/global_table.gif", "tiff/gray8.tif",
      "sgi/rgb8_rle.sgi", "psd/cmyk8_rle.psd", "psp/rgb24_v5_lz77.psp", "rla/rgb8.rla", "autodesk/plasma_37x23.cel",
      "cut/gradient.cut", "ppm/raw_pixel.ppm", "png/rgb8.png", "jpeg/baseline.jpg", "eps/rose_preview.eps"};
#if LUMRA_HAVE_WEBP
  names.push_back("webp/lossless_rgb.webp");
#endif
#if LUMRA_HAVE_HEIF
  names.push_back("heif/rgb_lossless.heic");
#endif
#if LUMRA_HAVE_JXL
  names.push_back("jxl/rgb_lossless.jxl");
#endif
#if LUMRA_HAVE_AVIF
  names.push_back("avif/lossless.avif");
#endif
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string input = std::filesystem::absolute(DataFile(name)).string();
    const std::string output = scratch.File("thumbnail.png");
    std::string messages;
    ASSERT_EQ(Thumbnail(256, input, output, &messages), 0) << messages;
    EXPECT_EQ(messages, "");
    const PngContents png = ReadPng(output);
    EXPECT_EQ(png.ColorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.Texts.at("Thumb::URI"), "file://" + input);
    EXPECT_EQ(png.Texts.at("Thumb::MTime"), MTimeOf(input));
    const Difference difference = Compare(png.Rgba, OurOpaqueRgba(input));
    EXPECT_EQ(difference.Max, 0);
  }
}

struct ScaleCase {
  std::string Extension;
  int Size;
  int Width, Height;  // of the thumbnail
  int MaxDifference;
  double MeanDifference;
};

class ThumbnailScaleTest : public testing::ImageMagickTest<ScaleCase> {};

// A 300 x 200 plasma shrunk to fit: the same size and nearly the same pixels as ImageMagick's
// area-averaging -scale of its own decoding. JPEG files decode at half size first (libjpeg's
// scaled inverse DCT), so they stray a little further from a shrunk full-size decoding.
TEST_P(ThumbnailScaleTest, ShrinksLikeAnAreaAveragingReference) {
  const ScaleCase& c = GetParam();
  ScratchDir scratch;
  const std::string input = scratch.File("plasma picture." + c.Extension);
  ASSERT_EQ(RunProgram({"convert", "-seed", "7", "-size", "300x200", "plasma:", "-type", "TrueColor", input}), 0);
  const std::string output = scratch.File("thumbnail.png");
  std::string messages;
  ASSERT_EQ(Thumbnail(c.Size, input, output, &messages), 0) << messages;

  const PngContents png = ReadPng(output);
  EXPECT_EQ(png.Width, c.Width);
  EXPECT_EQ(png.Height, c.Height);
  EXPECT_EQ(png.Texts.at("Thumb::URI"), "file://" + scratch.Path().string() + "/plasma%20picture." + c.Extension);
  const std::string geometry = std::to_string(c.Width) + "x" + std::to_string(c.Height) + "!";
  const auto reference = testing::ImageMagickRgba(input, {.operators = {"-auto-orient", "-scale", geometry}});
  const Difference difference = Compare(png.Rgba, reference);
  EXPECT_LE(difference.Max, c.MaxDifference);
  EXPECT_LT(difference.Mean, c.MeanDifference);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ThumbnailScaleTest,
    ::testing::Values(ScaleCase{"tga", 128, 128, 85, 1, 0.6}, ScaleCase{"tga", 256, 256, 171, 1, 0.6},
                      ScaleCase{"bmp", 128, 128, 85, 1, 0.6}, ScaleCase{"pcx", 256, 256, 171, 1, 0.6},
                      ScaleCase{"tif", 128, 128, 85, 1, 0.6}, ScaleCase{"sgi", 256, 256, 171, 1, 0.6},
                      ScaleCase{"jpg", 128, 128, 85, 16, 1.5}, ScaleCase{"jpg", 256, 256, 171, 4, 0.6}),
    [](const auto& info) { return info.param.Extension + std::to_string(info.param.Size); });

// Transparency survives where the picture has it; 32-bit files whose fourth byte is unused
// padding (all zero) stay opaque instead of vanishing.
TEST(ThumbnailerTest, AlphaOnlyWhereThePictureHasIt) {
  ScratchDir scratch;
  const std::string output = scratch.File("thumbnail.png");
  for (const std::string name : {"targa/rgba32_rle.tga", "ico/multi_size.ico"}) {
    ASSERT_EQ(Thumbnail(128, DataFile(name), output), 0) << name;
    EXPECT_EQ(ReadPng(output).ColorType, PNG_COLOR_TYPE_RGB_ALPHA) << name;
  }

  // A 32-bit BMP with a zero fourth byte everywhere.
  TBitmap padded;
  padded.SetPixelFormat(pf32bit);
  padded.SetSize(3, 2);
  for (int y = 0; y < 2; ++y) std::fill_n(padded.ScanLine(y), 12, uint8_t{0});
  padded.ScanLine(0)[2] = 200;  // one red pixel
  const std::string bmp = scratch.File("padded.bmp");
  padded.SaveToFile(bmp);
  ASSERT_EQ(Thumbnail(128, bmp, output), 0);
  const PngContents png = ReadPng(output);
  EXPECT_EQ(png.ColorType, PNG_COLOR_TYPE_RGB);
  ASSERT_EQ(png.Rgba.size(), 24u);
  EXPECT_EQ(std::vector<uint8_t>(png.Rgba.begin(), png.Rgba.begin() + 8),
            (std::vector<uint8_t>{200, 0, 0, 255, 0, 0, 0, 255}));
}

// A JPEG whose EXIF records a quarter turn gets an upright thumbnail, as the viewer shows it.
TEST(ThumbnailerTest, StandsPicturesUpright) {
  ScratchDir scratch;
  const std::string input = std::filesystem::absolute(DataFile("jpeg/orient6.jpg")).string();  // stored 32 x 16
  const std::string output = scratch.File("thumbnail.png");
  std::string messages;
  ASSERT_EQ(Thumbnail(128, input, output, &messages), 0) << messages;
  const PngContents png = ReadPng(output);
  EXPECT_EQ(std::pair(png.Width, png.Height), std::pair(16, 32));
}

// Failures: a one-line reason, a non-zero status and no file where the thumbnail would go.
TEST(ThumbnailerTest, FailuresLeaveNoFileAndSayWhyOnOneLine) {
  ScratchDir scratch;
  const std::string truncated = scratch.File("truncated.tga");
  auto bytes = testing::ReadFileBytes(DataFile("targa/rgb24_rle_top.tga"));
  bytes.resize(10);  // not even the whole header
  testing::WriteFileBytes(truncated, bytes);
  const std::string unknown = scratch.File("notes.xyz");
  testing::WriteFileBytes(unknown, {'h', 'e', 'l', 'l', 'o'});
  const std::string output = scratch.File("thumbnail.png");
  for (const std::string& input : {scratch.File("missing.tga"), truncated, unknown}) {
    SCOPED_TRACE(input);
    std::string messages;
    EXPECT_EQ(Thumbnail(128, input, output, &messages), 1);
    EXPECT_THAT(messages, HasSubstr("lumra-thumbnailer: " + input + ": "));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  // An output folder that does not exist.
  std::string messages;
  EXPECT_EQ(Thumbnail(128, DataFile("bmp/rgb24_v3.bmp"), scratch.File("no/such/folder.png"), &messages), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
}

TEST(ThumbnailerTest, MalformedCommandLinesShowTheUsage) {
  const std::string input = DataFile("bmp/rgb24_v3.bmp");
  ScratchDir scratch;
  const std::string output = scratch.File("thumbnail.png");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-s", "0", input, output},
                                               {"-s", "12x", input, output},
                                               {"-s", "-5", input, output},
                                               {"-s", "128", input},
                                               {input, output},
                                               {"-x", "128", input, output},
                                               {"-s", "128", input, output, "more"}}) {
    std::vector<std::string> argv{LUMRA_THUMBNAILER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string messages;
    EXPECT_EQ(RunProgram(argv, &messages), 2) << ::testing::PrintToString(args);
    EXPECT_THAT(messages, HasSubstr("usage: lumra-thumbnailer -s SIZE INPUT OUTPUT"));
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

std::map<std::string, std::string> EntryKeys(const std::string& fileName) {
  std::ifstream in(fileName);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[Thumbnailer Entry]");
  std::map<std::string, std::string> keys;
  while (std::getline(in, line)) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) keys[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return keys;
}

// The built entry names the program for the association types, each once, and its Exec line,
// with the file manager's %s %i %o filled in, makes a thumbnail.
TEST(ThumbnailerEntryTest, NamesTheProgramForTheAssociationTypes) {
  const auto keys = EntryKeys(LUMRA_THUMBNAILER_ENTRY);
  EXPECT_EQ(keys.at("TryExec"), "lumra-thumbnailer");
  const std::string& types = keys.at("MimeType");
  ASSERT_TRUE(types.ends_with(';')) << types;
  std::vector<std::string> list;
  for (size_t start = 0, end; (end = types.find(';', start)) != std::string::npos; start = end + 1)
    list.push_back(types.substr(start, end - start));
  EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size()) << types;
  for (const std::string& type : list) EXPECT_TRUE(type.starts_with("image/")) << type;
  // Formats the system's database does not describe come with types of our own.
  for (const std::string own :
       {"image/x-lumra-autodesk", "image/x-lumra-halo-cut", "image/x-lumra-paintshop", "image/x-lumra-rla"}) {
    EXPECT_NE(std::find(list.begin(), list.end(), own), list.end()) << own;
  }

  ScratchDir scratch;
  const std::string input = std::filesystem::absolute(DataFile("autodesk/plasma_37x23.cel")).string();
  const std::string output = scratch.File("thumbnail.png");
  std::vector<std::string> argv;
  std::istringstream exec(keys.at("Exec"));
  for (std::string word; exec >> word;) {
    if (word == "lumra-thumbnailer") word = LUMRA_THUMBNAILER_PATH;
    if (word == "%s") word = "128";
    if (word == "%i") word = input;
    if (word == "%o") word = output;
    argv.push_back(word);
  }
  std::string messages;
  ASSERT_EQ(RunProgram(argv, &messages), 0) << keys.at("Exec") << messages;
  EXPECT_EQ(ReadPng(output).Width, 37);
}

}  // namespace
}  // namespace lumra
