// Runs the built lumra-convert on fixtures and checks its outputs with our own readers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "imaging/open_picture.h"
#include "imaging/raster_formats.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/color_management.h"
#include "platform/jpeg_image.h"
#include "tests/support/color_profiles.h"
#include "tests/support/png_reading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using ::testing::HasSubstr;
using testing::DataFile;
using testing::PngContents;
using testing::ReadPng;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::ScratchDir;
using testing::WriteFileBytes;

// Fixtures shared by the tests below. The two Targa files are 37 x 21; the TIFF holds three pages
// and the GIF five frames.
const std::string kPhotoTarga = DataFile("tools/rgb24_rle.tga");
const std::string kPaletteTarga = DataFile("tools/cmap8.tga");
const std::string kThreePages = DataFile("tiff/pages3.tif");
const std::string kFiveFrames = DataFile("gif/frames.gif");

// Runs the built tool with args and returns its exit status. When the caller passes no output
// string, the tool's text goes to a local string and is dropped.
int Convert(const std::vector<std::string>& args, std::string* output = nullptr) {
  std::vector<std::string> argv{LUMRA_CONVERT_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string ignored;
  return RunProgram(argv, output ? output : &ignored);
}

// Loads a file with the given class and returns its pixels as a 24-bit bitmap.
template <class Graphic>
std::unique_ptr<TBitmap> LoadPixels(const std::string& fileName) {
  // The graphic class reads the file itself, so a test can choose the decoder it trusts for the
  // reference.
  Graphic graphic;
  graphic.LoadFromFile(fileName);
  auto pixels = std::make_unique<TBitmap>();
  pixels->Assign(graphic);
  pixels->SetPixelFormat(pf24bit);
  return pixels;
}

// Opens the file through the format library under the given extension, not the name's own. The
// pixels are copied into the bitmap before the library is stopped, then turned to 24 bits.
std::unique_ptr<TBitmap> ReadAs(const std::string& fileName, const std::string& extension) {
  StartFormatLibrary();
  auto pixels = std::make_unique<TBitmap>();
  pixels->Assign(*OpenPictureAs(fileName, extension));
  StopFormatLibrary();
  pixels->SetPixelFormat(pf24bit);
  return pixels;
}

// The largest and the mean absolute difference over all colour bytes of two same-sized 24-bit
// bitmaps.
struct PixelDifference {
  int Max = 0;
  double Mean = 0;
};

// Both bitmaps are expected in pf24bit, three bytes a pixel, and only the bytes that hold pixels
// are compared. For a 37 x 21 picture that is 111 bytes a row and 2331 in all.
PixelDifference Compare(const TBitmap& a, const TBitmap& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  PixelDifference difference;
  // When the sizes differ, the result of {255, 255} fails any tolerance a caller checks, along
  // with the size expectations above.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return {255, 255};
  const size_t rowBytes = static_cast<size_t>(a.Width()) * 3;
  double total = 0;
  for (int row = 0; row < a.Height(); ++row) {
    for (size_t i = 0; i < rowBytes; ++i) {
      const int delta = std::abs(a.ScanLine(row)[i] - b.ScanLine(row)[i]);
      difference.Max = std::max(difference.Max, delta);
      total += delta;
    }
  }
  difference.Mean = total / static_cast<double>(rowBytes * static_cast<size_t>(a.Height()));
  return difference;
}

// Only the file names, so tests can compare a folder's contents before and after a run and spot
// leftover temporary files.
std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// ---- conversions ----

struct RoundTripCase {
  std::string File;
  // The bound is checked against PixelDifference::Mean of the JPEG step only. The lossless steps
  // must match exactly.
  double JpegMeanTolerance;  // mean channel difference; sharp colour edges lose more to chroma subsampling
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Each step reads the previous step's output, so the chain goes Targa to BMP to Targa to JPEG.
// Every result is compared with the pixels of the original Targa.
TEST_P(RoundTrip, TargaToBitmapToTargaIsExactAndToJpegIsClose) {
  ScratchDir scratch;
  const std::string source = GetParam().File;
  const auto reference = LoadPixels<TTargaGraphic>(source);

  ASSERT_EQ(Convert({source, scratch.File("a.bmp")}), 0);
  EXPECT_EQ(Compare(*reference, *LoadPixels<TBitmap>(scratch.File("a.bmp"))).Max, 0);

  ASSERT_EQ(Convert({scratch.File("a.bmp"), scratch.File("b.tga")}), 0);
  EXPECT_EQ(Compare(*reference, *LoadPixels<TTargaGraphic>(scratch.File("b.tga"))).Max, 0);
  // Byte 2 of a Targa header is the image type, and bit 8 marks the run-length types. This checks
  // that the writer compressed its output.
  EXPECT_EQ(ReadFileBytes(scratch.File("b.tga")).at(2) & 8, 8) << "our Targa files are run-length compressed";

  // Even quality 100 loses colour detail, which is why the JPEG step is compared by mean rather
  // than by maximum.
  ASSERT_EQ(Convert({scratch.File("b.tga"), scratch.File("c.jpg"), "--quality", "100"}), 0);
  EXPECT_LT(Compare(*reference, *LoadPixels<TJPEGImage>(scratch.File("c.jpg"))).Mean, GetParam().JpegMeanTolerance);
}

// Swapped red and blue or a flipped image differ by a mean above 50 on these fixtures.
INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip,
                         ::testing::Values(RoundTripCase{kPhotoTarga, 2.0}, RoundTripCase{kPaletteTarga, 8.0}));

// Files from the formats' own encoders convert to the pixels their own decoders give
// (references made with dwebp's source, heif-convert and djxl, see tests/data/README.md;
// avifdec's is made here).
TEST(LumraConvert, FormatsOfTheirOwnLibrariesConvertAsTheirDecodersShowThem) {
  ScratchDir scratch;
  // Each entry pairs an input with a PNG of what that format's own decoder makes of it. The list
  // depends on which libraries the build has.
  std::vector<std::pair<std::string, std::string>> files;  // input, the decoder's PNG
#if LUMRA_HAVE_WEBP
  files.emplace_back(DataFile("webp/lossless_rgb.webp"), DataFile("webp/frame0.png"));
#endif
#if LUMRA_HAVE_HEIF
  files.emplace_back(DataFile("heif/rgb_lossless.heic"), DataFile("heif/rgb_lossless.expected.png"));
#endif
#if LUMRA_HAVE_JXL
  files.emplace_back(DataFile("jxl/rgb_lossless.jxl"), DataFile("jxl/rgb_lossless.djxl.png"));
#endif
#if LUMRA_HAVE_AVIF
  // avifdec writes the AVIF reference at run time, and only when the program exists and succeeds.
  // -d 8 asks for 8 bits a channel to match our 24-bit comparison.
  if (testing::HaveProgram("avifdec") &&
      RunProgram({"avifdec", "-d", "8", DataFile("avif/lossy420.avif"), scratch.File("avifdec.png")}) == 0)
    files.emplace_back(DataFile("avif/lossy420.avif"), scratch.File("avifdec.png"));
#endif
  if (files.empty()) GTEST_SKIP() << "built without the formats' libraries";
  for (const auto& [input, reference] : files) {
    SCOPED_TRACE(input);
    ASSERT_EQ(Convert({input, scratch.File("out.png")}), 0);
    // Both the reference and our output are read through the same PNG reader, so only the
    // conversion itself can make them differ.
    EXPECT_EQ(Compare(*ReadAs(reference, "png"), *ReadAs(scratch.File("out.png"), "png")).Max, 0);
  }
}

// The frame header of a JPEG file: its start-of-frame marker and component count.
struct JpegFrame {
  int Marker = 0;
  int Components = 0;
};

// Walks the marker segments from just after SOI until it reaches a start-of-frame marker: C0 to
// CF, except C4, C8 and CC. In that segment, byte 9 from the marker is the component count. A
// segment's length field counts itself but not the marker, so an APP0 at offset 2 with length 16
// moves the walk to 2 + 2 + 16 = 20. The walk stops with zeros on a non-marker byte or when fewer
// than ten bytes remain.
JpegFrame ReadJpegFrame(const std::vector<uint8_t>& bytes) {
  size_t at = 2;  // after SOI
  while (at + 9 < bytes.size() && bytes[at] == 0xFF) {
    const int marker = bytes[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return {marker, bytes[at + 9]};
    }
    at += 2 + (static_cast<size_t>(bytes[at + 2]) << 8 | bytes[at + 3]);
  }
  return {};
}

TEST(LumraConvert, JpegOptionsReachTheEncoder) {
  ScratchDir scratch;
  // Each call puts the input and the output name before the options, runs the tool and returns the
  // written bytes. Failures are reported per file name.
  const auto write = [&](const std::string& name, std::vector<std::string> options) {
    options.insert(options.begin(), {kPhotoTarga, scratch.File(name)});
    EXPECT_EQ(Convert(options), 0) << name;
    return ReadFileBytes(scratch.File(name));
  };
  const auto plain = write("plain.jpg", {});
  const auto progressive = write("progressive.jpeg", {"--progressive"});
  const auto gray = write("gray.jpg", {"--grayscale"});
  const auto low = write("low.jpg", {"--quality", "10"});
  const auto high = write("high.jpg", {"--quality", "95"});

  // C0 is a baseline frame and C2 a progressive one, and the component count tells grayscale (1)
  // from colour (3).
  EXPECT_EQ(ReadJpegFrame(plain).Marker, 0xC0);
  EXPECT_EQ(ReadJpegFrame(plain).Components, 3);
  EXPECT_EQ(ReadJpegFrame(progressive).Marker, 0xC2);
  EXPECT_EQ(ReadJpegFrame(gray).Components, 1);
  // Only the file sizes show that quality reached the encoder: quality 10 must give a smaller file
  // than quality 95.
  EXPECT_LT(low.size(), high.size());
}

// Skipping the flush to disk changes nothing that a reader of the file can see.
TEST(LumraConvert, NoSyncWritesTheSameFiles) {
  ScratchDir scratch;
  // Each format is written twice into one folder, once flushed and once with --no-sync, and the
  // two must be byte for byte the same.
  for (const std::string name : {"out.bmp", "out.tga", "out.jpg"}) {
    ASSERT_EQ(Convert({kPhotoTarga, scratch.File("synced-" + name)}), 0);
    ASSERT_EQ(Convert({kPhotoTarga, scratch.File(name), "--no-sync"}), 0);
    EXPECT_EQ(ReadFileBytes(scratch.File(name)), ReadFileBytes(scratch.File("synced-" + name))) << name;
  }
  // Three formats with two files each make six entries, so any leftover temporary file raises the
  // count.
  EXPECT_EQ(FolderEntries(scratch.Path()).size(), 6u) << "no temporary file is left behind";
}

// The same bytes under a .dat name must still convert, which shows that the tool picks a reader by
// the file's content.
TEST(LumraConvert, MisnamedFilesAreRecognisedByContent) {
  ScratchDir scratch;
  const auto reference = LoadPixels<TTargaGraphic>(kPhotoTarga);
  ASSERT_EQ(Convert({kPhotoTarga, scratch.File("as.bmp")}), 0);
  ASSERT_EQ(Convert({kPhotoTarga, scratch.File("as.jpg")}), 0);
  // Converting to JPEG loses detail, so that case is compared with what our JPEG reader gives for
  // the JPEG, not with the Targa.
  const auto jpegPixels = LoadPixels<TJPEGImage>(scratch.File("as.jpg"));

  struct Case {
    std::string Source;
    const TBitmap* Expected;
  };
  for (const Case& c : {Case{kPhotoTarga, reference.get()}, Case{scratch.File("as.bmp"), reference.get()},
                        Case{scratch.File("as.jpg"), jpegPixels.get()}}) {
    SCOPED_TRACE(c.Source);
    // Every case copies its source to one misnamed.dat file in turn, so each run reads only the
    // current case's bytes.
    WriteFileBytes(scratch.File("misnamed.dat"), ReadFileBytes(c.Source));
    std::string output;
    ASSERT_EQ(Convert({scratch.File("misnamed.dat"), scratch.File("out.bmp")}, &output), 0) << output;
    EXPECT_EQ(Compare(*c.Expected, *LoadPixels<TBitmap>(scratch.File("out.bmp"))).Max, 0);
  }
}

// ---- --info ----

struct InfoCase {
  std::string File;
  std::vector<std::string> Fields;  // "key":value as printed
};

class Info : public ::testing::TestWithParam<InfoCase> {};

// The fields listed with each case must appear in the tool's JSON. The palette size is taken from
// our own Targa reader rather than written into the case.
TEST_P(Info, PrintsTheReadersPropertiesAsJson) {
  std::string output;
  ASSERT_EQ(Convert({"--info", GetParam().File}, &output), 0) << output;
  TTargaGraphic loaded;
  loaded.LoadFromFile(GetParam().File);
  std::vector<std::string> fields = GetParam().Fields;
  fields.push_back("\"paletteSize\":" + std::to_string(loaded.Palette().size()));
  for (const auto& field : fields) EXPECT_THAT(output, HasSubstr(field));
  // The output is one object followed by a newline, and nothing else.
  EXPECT_TRUE(output.starts_with("{") && output.ends_with("}\n")) << output;

  // When python3 is present, its json module also checks that the whole output parses. Without
  // python3, only the substring checks run.
  if (testing::HaveProgram("python3")) {
    ScratchDir scratch;
    WriteFileBytes(scratch.File("info.json"), {output.begin(), output.end()});
    EXPECT_EQ(RunProgram({"python3", "-c", "import json,sys; json.load(open(sys.argv[1]))", scratch.File("info.json")}), 0)
        << "not valid JSON: " << output;
  }
}

// Fields both Targa fixtures share. Each case adds the fields that tell a 24-bit run-length file
// from an 8-bit indexed one.
const std::vector<std::string> kCommonTargaFields = {
    "\"class\":\"TTargaGraphic\"", "\"width\":37", "\"height\":21", "\"PixelWidth\":37", "\"PixelHeight\":21",
    "\"SampleBits\":8", "\"Flags\":[]", "\"SourceGamma\":1", "\"StripRows\":[]", "\"IsInterlaced\":false"};

// Takes the list by value, so the shared list is left unchanged for the next case.
std::vector<std::string> With(std::vector<std::string> fields, std::initializer_list<std::string> more) {
  fields.insert(fields.end(), more);
  return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Targa, Info,
    ::testing::Values(InfoCase{kPhotoTarga, With(kCommonTargaFields, {"\"pixelFormat\":\"pf24bit\"", "\"Scheme\":\"psRGB\"",
                                                                     "\"SampleCount\":3", "\"PixelBits\":24",
                                                                     "\"CompressionKind\":\"ckRunLength\""})},
                      InfoCase{kPaletteTarga, With(kCommonTargaFields, {"\"pixelFormat\":\"pf8bit\"", "\"Scheme\":\"psIndexed\"",
                                                                       "\"SampleCount\":1", "\"PixelBits\":8",
                                                                       "\"CompressionKind\":\"ckNone\""})}));

TEST(LumraConvert, InfoEscapesTheFileName) {
  ScratchDir scratch;
  // The name holds a double quote, a backslash and a tab, each of which JSON must escape.
  const std::string name = "say \"hi\"\\\t.tga";
  WriteFileBytes(scratch.File(name), ReadFileBytes(kPhotoTarga));
  std::string output;
  ASSERT_EQ(Convert({"--info", scratch.File(name)}, &output), 0) << output;
  // In the printed JSON this reads /say \"hi\"\\\t.tga". The leading slash ties it to the end of
  // the path, and the closing quote to the end of the string.
  EXPECT_THAT(output, HasSubstr("/say \\\"hi\\\"\\\\\\t.tga\""));
}

// ---- pages ----

struct PageCase {
  std::string File;
  std::string Extension;
  // The tool counts pages from 1, while OpenPictureAs counts them from 0, hence the c.Page - 1
  // below.
  uint32_t Page;  // as the user counts, from 1
  int Width, Height;
};

class Page : public ::testing::TestWithParam<PageCase> {};

// Each page converts to the pixels the reader gives for that page.
TEST_P(Page, ConvertsThatPage) {
  const PageCase& c = GetParam();
  ScratchDir scratch;
  std::string output;
  // Puts --page before the file names, while the test of a missing page puts it after them, so
  // both orders are run.
  ASSERT_EQ(Convert({"--page", std::to_string(c.Page), c.File, scratch.File("page.bmp")}, &output), 0) << output;
  const auto written = LoadPixels<TBitmap>(scratch.File("page.bmp"));
  EXPECT_EQ(written->Width(), c.Width);
  EXPECT_EQ(written->Height(), c.Height);

  StartFormatLibrary();
  TBitmap expected;
  // The expected pixels come from the same page through the library, so the sizes listed in the
  // case are checked on their own.
  expected.Assign(*OpenPictureAs(c.File, c.Extension, c.Page - 1));
  StopFormatLibrary();
  expected.SetPixelFormat(pf24bit);
  EXPECT_EQ(Compare(expected, *written).Max, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, Page,
                         ::testing::Values(PageCase{kThreePages, "tif", 1, 40, 30}, PageCase{kThreePages, "tif", 2, 50, 20},
                                           PageCase{kThreePages, "tif", 3, 37, 23},
                                           PageCase{kFiveFrames, "gif", 3, 40, 30}));

TEST(LumraConvert, PagePastTheLastExitsWithOneAndWritesNothing) {
  ScratchDir scratch;
  struct Case {
    std::string File;
    std::string Page;
    std::string Message;
  };
  // The Targa case shows that a single-image file refuses any page above 1. The message names the
  // format as the tool labels it.
  for (const Case& c : {Case{kThreePages, "4", "The TIF/TIFF file holds no image number 4."},
                        Case{kFiveFrames, "6", "The GIF file holds no image number 6."},
                        Case{kPhotoTarga, "2", "The TGA file holds no image number 2."}}) {
    SCOPED_TRACE(c.File);
    std::string output;
    EXPECT_EQ(Convert({c.File, scratch.File("out.bmp"), "--page", c.Page}, &output), 1);
    EXPECT_EQ(output, "lumra-convert: Cannot load image. " + c.Message + "\n");
    // Each case must leave the scratch folder empty: no output and no temporary file.
    EXPECT_TRUE(FolderEntries(scratch.Path()).empty());
  }
}

TEST(LumraConvert, InfoCountsTheImagesAndDescribesTheChosenPage) {
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Fields;
  };
  // imageCount is the file's total whichever page is chosen, while width and height describe the
  // chosen page: page 2 of the TIFF is 50 x 20.
  for (const Case& c : {Case{{"--info", kThreePages}, {"\"imageCount\":3", "\"width\":40"}},
                        Case{{"--info", "--page", "2", kThreePages}, {"\"imageCount\":3", "\"width\":50", "\"height\":20"}},
                        Case{{"--info", kFiveFrames}, {"\"imageCount\":5"}},
                        Case{{"--info", kPhotoTarga}, {"\"imageCount\":1"}},
                        Case{{"--info", DataFile("viewer/quadrants.jpg")}, {"\"imageCount\":1"}}}) {
    SCOPED_TRACE(c.Args.back());
    std::string output;
    ASSERT_EQ(Convert(c.Args, &output), 0) << output;
    for (const auto& field : c.Fields) EXPECT_THAT(output, HasSubstr(field));
  }
}

// ---- failures ----

class UsageError : public ::testing::TestWithParam<std::vector<std::string>> {};

// Arguments that hold a dot become paths in the scratch folder, so no output can land outside it.
// The inputs there do not exist, so the tool must reject the arguments before opening any file.
TEST_P(UsageError, ExitsWithTwoAndTheUsageText) {
  ScratchDir scratch;
  std::vector<std::string> args = GetParam();
  for (auto& arg : args) {
    // Arguments without a dot, such as "out", options and numbers, are passed on as given.
    if (arg.find('.') != std::string::npos) arg = scratch.File(arg);
  }
  std::string output;
  EXPECT_EQ(Convert(args, &output), 2);
  EXPECT_THAT(output, HasSubstr("usage: lumra-convert INPUT OUTPUT"));
  // An empty folder shows that a bad command line makes no output file or folder.
  EXPECT_TRUE(FolderEntries(scratch.Path()).empty()) << "a usage error writes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"in.tga"},
                      std::vector<std::string>{"in.tga", "out.bmp", "extra.bmp"},
                      std::vector<std::string>{"in.tga", "out.gif"}, std::vector<std::string>{"in.tga", "out"},
                      std::vector<std::string>{"in.tga", "out.jpg", "--quality"},
                      std::vector<std::string>{"in.tga", "out.jpg", "--quality", "0"},
                      std::vector<std::string>{"in.tga", "out.jpg", "--quality", "101"},
                      std::vector<std::string>{"in.tga", "out.jpg", "--quality", "9x"},
                      std::vector<std::string>{"in.tga", "out.bmp", "--progressive"},
                      std::vector<std::string>{"--bogus", "in.tga", "out.bmp"}, std::vector<std::string>{"--info"},
                      std::vector<std::string>{"--info", "in.tga", "out.tga"},
                      std::vector<std::string>{"--info", "--grayscale", "in.tga"},
                      std::vector<std::string>{"--info", "--no-sync", "in.tga"},
                      std::vector<std::string>{"in.tga", "out.bmp", "--page"},
                      std::vector<std::string>{"in.tga", "out.bmp", "--page", "0"},
                      std::vector<std::string>{"in.tga", "out.bmp", "--page", "-1"},
                      std::vector<std::string>{"in.tga", "out.bmp", "--page", "2x"},
                      std::vector<std::string>{"in.tga", "out.bmp", "--page", "99999999999"},
                      // batches
                      std::vector<std::string>{"-o", "out.d", "in.tga"},
                      std::vector<std::string>{"--format", "bmp", "in.tga"},
                      std::vector<std::string>{"-o", "out.d", "--format", "gif", "in.tga"},
                      std::vector<std::string>{"-o", "out.d", "--format", "bmp"},
                      std::vector<std::string>{"-o", "out.d", "--format", "bmp", "--quality", "50", "in.tga"},
                      std::vector<std::string>{"--info", "-o", "out.d", "--format", "bmp", "in.tga"},
                      std::vector<std::string>{"in.tga", "out.bmp", "-o"}));

struct BadInputCase {
  std::string Name;
  // Called with the input's scratch path, it writes the case's input. The missing-file case writes
  // nothing.
  std::function<void(const std::string& path)> Make;  // writes the input (or not)
  // The text after "lumra-convert: " that the output must contain. It is empty for the short file,
  // so any message passes there.
  std::string Message;
};

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, ExitsWithOneAndLeavesTheOutputAlone) {
  ScratchDir scratch;
  const std::string input = scratch.File(GetParam().Name);
  GetParam().Make(input);
  // The output file already exists with known bytes, and a failed conversion must neither replace
  // nor truncate it.
  const std::vector<uint8_t> previous = {'o', 'l', 'd'};
  WriteFileBytes(scratch.File("out.tga"), previous);
  const auto before = FolderEntries(scratch.Path());

  std::string output;
  EXPECT_EQ(Convert({input, scratch.File("out.tga")}, &output), 1);
  EXPECT_THAT(output, HasSubstr("lumra-convert: " + GetParam().Message));
  EXPECT_EQ(ReadFileBytes(scratch.File("out.tga")), previous);
  // The folder's entries must match those taken before the run, so no temporary file is left
  // behind.
  EXPECT_EQ(FolderEntries(scratch.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    ::testing::Values(
        BadInputCase{"missing.tga", [](const std::string&) {}, "Cannot open file"},
        BadInputCase{"short.tga",
                     [](const std::string& path) {
                       auto bytes = ReadFileBytes(kPhotoTarga);
                       // Ten bytes of a Targa file that the reader cannot complete.
                       WriteFileBytes(path, {bytes.begin(), bytes.begin() + 10});
                     },
                     ""},
        BadInputCase{"notes.dat",
                     [](const std::string& path) { WriteFileBytes(path, {'h', 'e', 'l', 'l', 'o'}); },
                     "Unknown picture file extension (.dat)"}),
    [](const auto& info) { return std::to_string(info.index); });

// PNG output is RGBA exactly where the picture has transparency; libpng reads back the
// pixels (and alpha) the input holds.
TEST(LumraConvert, PngKeepsTransparencyAndOpaquePicturesStayRgb) {
  struct Case {
    std::string Input;
    int ColorType;
  };
  // Two PNG inputs, one with alpha and one without, and an indexed Targa that must come out as
  // plain RGB rather than as a palette PNG.
  for (const Case& c : {Case{DataFile("png/rgba8.png"), PNG_COLOR_TYPE_RGB_ALPHA},
                        Case{DataFile("png/rgb8.png"), PNG_COLOR_TYPE_RGB},
                        Case{kPaletteTarga, PNG_COLOR_TYPE_RGB}}) {
    SCOPED_TRACE(c.Input);
    ScratchDir scratch;
    const std::string output = scratch.File("out.png");
    ASSERT_EQ(Convert({c.Input, output}), 0);
    const PngContents written = ReadPng(output);
    EXPECT_EQ(written.ColorType, c.ColorType);
    EXPECT_EQ(written.BitDepth, 8);
    // PNG inputs are compared with libpng's RGBA reading of both files, alpha included. The Targa
    // goes through our own readers, where only colour is compared.
    if (c.Input.ends_with(".png")) {
      EXPECT_EQ(written.Rgba, ReadPng(c.Input).Rgba);
    } else {
      EXPECT_EQ(Compare(*LoadPixels<TTargaGraphic>(c.Input), *ReadAs(output, "png")).Max, 0);
    }
  }
}

// Converted files look as the viewer shows them: a JPEG whose EXIF records a quarter turn
// comes out upright, unless the stored pixels are asked for.
TEST(LumraConvert, TurnsPicturesUprightUnlessKeepOrientation) {
  ScratchDir scratch;
  // The EXIF orientation of this fixture calls for a quarter turn, so upright output swaps its
  // width and height.
  const std::string input = DataFile("jpeg/orient6.jpg");  // stored 32 x 16
  ASSERT_EQ(Convert({input, scratch.File("upright.bmp")}), 0);
  ASSERT_EQ(Convert({input, scratch.File("stored.bmp"), "--keep-orientation"}), 0);
  const auto upright = LoadPixels<TBitmap>(scratch.File("upright.bmp"));
  const auto stored = LoadPixels<TBitmap>(scratch.File("stored.bmp"));
  EXPECT_EQ(std::pair(upright->Width(), upright->Height()), std::pair(16, 32));
  EXPECT_EQ(std::pair(stored->Width(), stored->Height()), std::pair(32, 16));
}

// A picture tagged with a wide-gamut profile converts to sRGB as the viewer shows it; with
// --keep-colors its stored values come out unchanged.
TEST(LumraConvert, ConvertsEmbeddedProfilesToSrgbUnlessKeepColors) {
  // ImageMagick's convert embeds the profile in the PNG here, so the test is skipped without it.
  if (!testing::HaveProgram("convert")) GTEST_SKIP() << "convert is not installed";
  ScratchDir scratch;
  const std::vector<uint8_t> profile = testing::WideGamutProfile();
  WriteFileBytes(scratch.File("wide.icc"), profile);
  const std::string header = "P6\n2 2\n255\n";
  std::vector<uint8_t> pixmap(header.begin(), header.end());
  // Four identical pixels of red 30, green 200, blue 40 make a 2 x 2 binary pixmap.
  for (int i = 0; i < 4; ++i) pixmap.insert(pixmap.end(), {30, 200, 40});
  WriteFileBytes(scratch.File("source.ppm"), pixmap);
  const std::string tagged = scratch.File("tagged.png");
  ASSERT_EQ(RunProgram({"convert", scratch.File("source.ppm"), "-profile", scratch.File("wide.icc"), "PNG24:" + tagged}),
            0);

  ASSERT_EQ(Convert({tagged, scratch.File("shown.bmp")}), 0);
  ASSERT_EQ(Convert({tagged, scratch.File("stored.bmp"), "--keep-colors"}), 0);
  const auto stored = LoadPixels<TBitmap>(scratch.File("stored.bmp"));
  // Loaded again rather than copied, and then moved to sRGB with the same profile: this is what
  // the default conversion must produce.
  auto expected = LoadPixels<TBitmap>(scratch.File("stored.bmp"));
  ASSERT_TRUE(ConvertToSRGB(*expected, profile));
  // Scanlines hold blue, green, red, so the stored pixel reads 40, 200, 30, the values given
  // unchanged.
  EXPECT_EQ(std::vector<int>(stored->ScanLine(0), stored->ScanLine(0) + 3), (std::vector<int>{40, 200, 30}));  // BGR
  EXPECT_EQ(Compare(*expected, *LoadPixels<TBitmap>(scratch.File("shown.bmp"))).Max, 0);
  // A difference above 10 shows the profile makes a visible change, so the match above is not a
  // trivial one.
  EXPECT_GT(Compare(*expected, *stored).Max, 10) << "the wide-gamut green is not sRGB's";
}

// Pictures that read as empty (a GIF 0 pixels wide, a portable map of 0 x 0) are refused by
// every writer alike, and no file is written.
TEST(LumraConvert, EveryFormatRefusesAnEmptyPicture) {
  ScratchDir scratch;
  const std::string gif = scratch.File("narrow.gif");
  WriteFileBytes(gif, {'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0,   // screen 0 x 1, no colour table
                       ',', 0, 0, 0, 0, 0, 0, 1, 0, 0,                      // image 0 x 1 at 0, 0
                       2, 2, 0x44, 1, 0, ';'});
  const std::string pixmap = scratch.File("nothing.ppm");
  // A binary pixmap whose header gives 0 x 0 and a maximum of 255, with no pixel data.
  WriteFileBytes(pixmap, {'P', '6', '\n', '0', ' ', '0', '\n', '2', '5', '5', '\n'});
  const auto before = FolderEntries(scratch.Path());
  // Every pair of the two inputs and five output names must fail with the same message and leave
  // the folder as it was.
  for (const std::string& input : {gif, pixmap}) {
    for (const char* output : {"out.bmp", "out.tga", "out.jpg", "out.jpeg", "out.png"}) {
      SCOPED_TRACE(input + " -> " + output);
      std::string message;
      EXPECT_EQ(Convert({input, scratch.File(output)}, &message), 1);
      EXPECT_EQ(message, "lumra-convert: Cannot save an empty bitmap.\n");
      EXPECT_EQ(FolderEntries(scratch.Path()), before);
    }
  }
}

// A JPEG file that ends early converts with what decoded, and a warning line says so.
TEST(LumraConvert, TruncatedJpegConvertsWithAWarning) {
  ScratchDir scratch;
  std::string message;
  ASSERT_EQ(Convert({DataFile("viewer/truncated.jpg"), scratch.File("out.bmp")}, &message), 0);
  EXPECT_EQ(message,
            "lumra-convert: Warning: Premature end of JPEG file: only part of the picture could be decoded.\n");
  const auto whole = LoadPixels<TJPEGImage>(DataFile("viewer/quadrants.jpg"));
  const auto part = LoadPixels<TBitmap>(scratch.File("out.bmp"));
  // The full picture is 80 pixels wide and 60 rows high, as the 80 * 3 byte comparisons below
  // assume.
  ASSERT_EQ(part->Height(), 60);
  // The file holds the top 24 rows and part of the next 8; below them the picture is grey.
  for (int row : {0, 23}) EXPECT_EQ(std::memcmp(part->ScanLine(row), whole->ScanLine(row), 80 * 3), 0) << row;
  // Rows 24 to 31 are the partly decoded band and are not checked. Rows 32 and 59 stand for the
  // grey fill below it.
  for (int row : {32, 59})
    for (int i = 0; i < 80 * 3; ++i) ASSERT_EQ(part->ScanLine(row)[i], 128) << row;
}

TEST(LumraConvert, UnwritableOutputExitsWithOneAndLeavesNoPartialFile) {
  ScratchDir scratch;
  // A folder named like the output, so writing there must fail without harm to the folder.
  std::filesystem::create_directory(scratch.File("taken.bmp"));  // a folder where the file should go
  const auto before = FolderEntries(scratch.Path());

  // One target whose parent folders do not exist and one that is a folder. Both must fail and
  // leave no new entry.
  for (const std::string& target : {scratch.File("no/such/folder/out.bmp"), scratch.File("taken.bmp")}) {
    SCOPED_TRACE(target);
    std::string output;
    EXPECT_EQ(Convert({kPhotoTarga, target}, &output), 1);
    EXPECT_THAT(output, HasSubstr("lumra-convert: "));
    EXPECT_EQ(FolderEntries(scratch.Path()), before);
  }
  EXPECT_TRUE(std::filesystem::is_directory(scratch.File("taken.bmp")));
  // The tool must neither replace the folder in the way nor leave a file inside it.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.File("taken.bmp")));
}

// ---- batches ----

std::vector<std::string> Lines(const std::string& text) {
  // Splits on newlines and drops the text after the last one. For "a\nb\n" it gives {"a", "b"},
  // with start ending at 4, the text's length.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // A non-empty tail after the last newline leaves start short of the length and fails here.
  EXPECT_EQ(start, text.size()) << "the output ends with a whole line";
  return lines;
}

// A folder of good files, files no reader takes and PNG files named .pbm: the good ones and the
// whole misnamed one convert, each of the others gets one line, and nothing is left of them.
// A misnamed file that its own format cannot read either fails with the first reader's reason;
// a warning names the file it is about.
TEST(LumraConvertBatch, ConvertsWhatItCanAndNamesEachFailure) {
  ScratchDir scratch;
  std::filesystem::create_directory(scratch.File("out"));
  const std::string png = DataFile("png/rgb8.png");
  const auto photo = ReadFileBytes(kPhotoTarga);
  WriteFileBytes(scratch.File("photo.tga"), photo);
  WriteFileBytes(scratch.File("short.tga"), {photo.begin(), photo.begin() + 10});
  WriteFileBytes(scratch.File("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
  const auto pngBytes = ReadFileBytes(png);
  WriteFileBytes(scratch.File("misnamed.pbm"), pngBytes);
  // Forty bytes of a PNG under a .pbm name. The PBM reader refuses it, reading it as PNG fails
  // too, and the line gives the PBM reader's reason.
  WriteFileBytes(scratch.File("cut.pbm"), {pngBytes.begin(), pngBytes.begin() + 40});  // fails as PNG too
  const std::vector<std::string> inputs = {scratch.File("photo.tga"), scratch.File("short.tga"), scratch.File("notes.txt"),
                                           scratch.File("misnamed.pbm"), kFiveFrames, scratch.File("cut.pbm"),
                                           DataFile("viewer/truncated.jpg")};

  std::vector<std::string> args = {"-o", scratch.File("out"), "--format", "bmp"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  std::string output;
  // Three inputs fail, so the batch exits with 1 even though the others are written.
  EXPECT_EQ(Convert(args, &output), 1);

  const auto lines = Lines(output);
  // Three failures, one note about the misnamed file, one warning for the truncated JPEG and the
  // summary make six lines, in the order of the inputs.
  ASSERT_EQ(lines.size(), 6u) << output;
  EXPECT_THAT(lines[0], ::testing::StartsWith("lumra-convert: " + inputs[1] + ": "));
  EXPECT_EQ(lines[1], "lumra-convert: " + inputs[2] + ": Unknown picture file extension (.txt)");
  EXPECT_THAT(lines[2], ::testing::StartsWith("lumra-convert: " + inputs[3] +
                                              ": read as PNG by its content; the PBM reader refused it: "));
  EXPECT_EQ(lines[3], "lumra-convert: " + inputs[5] +
                          ": Cannot load image. Invalid or unexpected PBM, PGM or PPM image format.");
  EXPECT_EQ(lines[4], "lumra-convert: " + inputs[6] +
                          ": Warning: Premature end of JPEG file: only part of the picture could be decoded.");
  // The truncated JPEG counts as converted despite its warning: 4 converted, 3 failed.
  EXPECT_EQ(lines[5], "lumra-convert: 4 converted, 3 failed");

  EXPECT_EQ(FolderEntries(scratch.File("out")),
            (std::set<std::string>{"photo.bmp", "misnamed.bmp", "frames.bmp", "truncated.bmp"}));
  EXPECT_EQ(Compare(*LoadPixels<TTargaGraphic>(kPhotoTarga), *LoadPixels<TBitmap>(scratch.File("out/photo.bmp"))).Max, 0);
  EXPECT_EQ(Compare(*ReadAs(png, "png"), *LoadPixels<TBitmap>(scratch.File("out/misnamed.bmp"))).Max, 0);
}

TEST(LumraConvertBatch, AllConvertedExitsWithZeroInEachFormat) {
  // Runs once for each output format, each in a new folder. The Targa and the three-page TIFF must
  // both convert, with exit status 0.
  for (const std::string format : {"bmp", "tga", "jpg", "png"}) {
    SCOPED_TRACE(format);
    ScratchDir scratch;
    std::string output;
    EXPECT_EQ(Convert({"-o", scratch.Path().string(), "--format", format, kPhotoTarga, kThreePages}, &output), 0);
    EXPECT_EQ(output, "lumra-convert: 2 converted, 0 failed\n");
    EXPECT_EQ(FolderEntries(scratch.Path()), (std::set<std::string>{"rgb24_rle." + format, "pages3." + format}));
    const auto written = ReadAs(scratch.File("rgb24_rle." + format), format);
    // A mean below 2.0 allows for JPEG loss. The other formats should match exactly.
    EXPECT_LT(Compare(*LoadPixels<TTargaGraphic>(kPhotoTarga), *written).Mean, 2.0);
  }
}

// Inputs of one base name from different folders would write one file: the first keeps it.
TEST(LumraConvertBatch, SecondInputOfTheSameBaseNameIsRefused) {
  ScratchDir scratch;
  std::filesystem::create_directory(scratch.File("out"));
  std::filesystem::create_directory(scratch.File("other"));
  const std::string first = scratch.File("a.tga");
  const std::string second = scratch.File("other/a.tga");
  WriteFileBytes(first, ReadFileBytes(kPhotoTarga));
  WriteFileBytes(second, ReadFileBytes(kPaletteTarga));

  std::string output;
  // Both inputs are named a.tga, so both map to out/a.tga. The second is refused and counts as a
  // failure.
  EXPECT_EQ(Convert({"-o", scratch.File("out"), "--format", "tga", first, second}, &output), 1);
  EXPECT_EQ(output, "lumra-convert: " + second + ": not converted: a.tga is the output of " + first +
                        "\nlumra-convert: 1 converted, 1 failed\n");
  EXPECT_EQ(FolderEntries(scratch.File("out")), std::set<std::string>{"a.tga"});
  // The file written is the first input's pixels, so the refused second input did not overwrite
  // it.
  EXPECT_EQ(Compare(*LoadPixels<TTargaGraphic>(first), *LoadPixels<TTargaGraphic>(scratch.File("out/a.tga"))).Max, 0);
}

TEST(LumraConvertBatch, MissingOutputFolderExitsWithOne) {
  ScratchDir scratch;
  std::string output;
  EXPECT_EQ(Convert({"-o", scratch.File("nowhere"), "--format", "bmp", kPhotoTarga}, &output), 1);
  // Nothing is created, neither the missing folder nor any output.
  EXPECT_EQ(output, "lumra-convert: " + scratch.File("nowhere") + ": no such folder\n");
  EXPECT_TRUE(FolderEntries(scratch.Path()).empty());
}

// On a terminal a progress line names each file and is wiped before any other line.
TEST(LumraConvertBatch, ShowsProgressOnATerminalOnly) {
  // script runs the command under a pseudo-terminal, and only there does the tool print progress.
  if (!testing::HaveProgram("script")) GTEST_SKIP() << "script (util-linux) gives the program a terminal";
  ScratchDir scratch;
  const std::string command = std::string(LUMRA_CONVERT_PATH) + " -o '" + scratch.Path().string() +
                              "' --format bmp '" + kPhotoTarga + "' '" + scratch.File("missing.tga") + "'";
  std::string output;
  // -e passes on the command's exit status, 1 here because one input is missing. -q keeps script's
  // own messages out, and /dev/null discards its transcript.
  ASSERT_EQ(RunProgram({"script", "-qec", command, "/dev/null"}, &output), 1) << output;
  // \r\033[K returns to the start of the line and erases it, so each progress line, "1/2" and so
  // on, overwrites the one before.
  EXPECT_THAT(output, HasSubstr("\r\033[Klumra-convert: 1/2 " + kPhotoTarga));
  // The progress line for the missing file is erased before the failure line is printed in its
  // place.
  EXPECT_THAT(output, HasSubstr("\r\033[Klumra-convert: 2/2 " + scratch.File("missing.tga") + "\r\033[Klumra-convert: " +
                                    scratch.File("missing.tga") + ": "));
  // On the terminal, line endings come back as \r\n, so the summary line ends with one.
  EXPECT_THAT(output, HasSubstr("\r\033[Klumra-convert: 1 converted, 1 failed\r\n"));
}

}  // namespace
}  // namespace lumra
