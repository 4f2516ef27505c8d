/*
 * Tests TJPEGImage in both directions. Decoding is compared sample by sample with reference PGM or
 * PPM files that ImageMagick decoded, and with four-component files written on the spot through
 * libjpeg. Truncated, damaged, oversized and endlessly scanned inputs must either load or throw,
 * leaving the image empty after a throw even when it held a picture before. Scaled decoding and
 * the passage of stream exceptions through libjpeg are checked too. Encoding settings are checked
 * by parsing the markers of the written file and decoding it again.
 */
#include "platform/jpeg_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/exceptions.h"
#include "platform/streams.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::DataFile;
using testing::NetpbmImage;
using testing::ReadFileBytes;

std::vector<uint8_t> JpegFixture(const std::string& name) { return ReadFileBytes(DataFile("jpeg/" + name)); }

void Load(TJPEGImage& jpeg, const std::vector<uint8_t>& bytes) {
  TMemoryStream stream(bytes);
  jpeg.LoadFromStream(stream);
}

// Returns every byte SaveToStream wrote.
std::vector<uint8_t> Save(TJPEGImage& jpeg) {
  TMemoryStream stream;
  jpeg.SaveToStream(stream);
  return stream.Bytes();
}

// The references are binary PGM (P5) or PPM (P6) files with 8-bit samples that ImageMagick
// decoded.
NetpbmImage ReadReference(const std::string& fileName) {
  NetpbmImage image = testing::ReadNetpbm(ReadFileBytes(fileName));
  // Samples must be 8-bit, because MaxDifference compares them directly with bitmap bytes.
  EXPECT_EQ(image.maxValue, 255);
  return image;
}

// Largest difference of any sample between a decoded bitmap (8-bit grey or 24-bit B,G,R) and
// a reference (grey or R,G,B).
int MaxDifference(const TBitmap& bitmap, const NetpbmImage& reference) {
  int worst = 0;
  for (int y = 0; y < reference.height; ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    // Start of reference row y, at width * depth samples per row.
    const uint8_t* expected = reference.samples.data() + static_cast<size_t>(y * reference.width * reference.depth);
    for (int x = 0; x < reference.width * reference.depth; x += reference.depth) {
      for (int c = 0; c < reference.depth; ++c) {
        // Colour bitmaps hold B, G, R while the reference holds R, G, B, so reference channel c
        // maps to byte x + 2 - c, e.g. red (c 0) is at x + 2. Grey rows hold one byte per pixel.
        const int actual = reference.depth == 1 ? row[x] : row[x + 2 - c];
        worst = std::max(worst, std::abs(actual - expected[x + c]));
      }
    }
  }
  return worst;
}

// True only for exactly 256 entries where entry i is (i, i, i, 0).
bool IsGreyRamp(const TPalette& palette) {
  if (palette.size() != 256) return false;
  for (size_t i = 0; i < palette.size(); ++i) {
    if (palette[i] != TPaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0}) {
      return false;
    }
  }
  return true;
}

// Compares the first rows rows over a's row length; b must have rows at least that long.
bool SameRows(const TBitmap& a, const TBitmap& b, int rows) {
  const size_t bytes = TBitmap::BytesPerRow(a.Width(), a.PixelFormat());
  for (int y = 0; y < rows; ++y) {
    if (!std::equal(a.ScanLine(y), a.ScanLine(y) + bytes, b.ScanLine(y))) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Decoding

struct DecodeCase {
  const char* File;
  const char* Reference;
  int Width, Height;
  TPixelFormat Format;
  // Largest difference allowed in any sample, from MaxDifference.
  int Tolerance;
};

// Makes gtest show a case by its file name in failure messages.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.File; }

class JpegDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(JpegDecodeTest, MatchesImageMagickDecoding) {
  const DecodeCase& c = GetParam();
  TJPEGImage jpeg;
  Load(jpeg, JpegFixture(c.File));
  const NetpbmImage reference = ReadReference(DataFile(std::string("jpeg/") + c.Reference));

  ASSERT_EQ(jpeg.Width(), c.Width);
  ASSERT_EQ(jpeg.Height(), c.Height);
  ASSERT_EQ(reference.width, c.Width);
  ASSERT_EQ(reference.height, c.Height);
  EXPECT_FALSE(jpeg.Empty());
  EXPECT_EQ(jpeg.Bitmap().PixelFormat(), c.Format);
  if (c.Format == pf8bit) {
    EXPECT_TRUE(IsGreyRamp(jpeg.Bitmap().Palette()));
  }
  EXPECT_LE(MaxDifference(jpeg.Bitmap(), reference), c.Tolerance);
  // Intact fixtures must decode without a single libjpeg warning.
  EXPECT_EQ(jpeg.DecodeWarnings(), 0);
}

// ImageMagick decodes through the same libjpeg IDCT, so colour files match exactly; CMYK goes
// through its own floating-point conversion.
INSTANTIATE_TEST_SUITE_P(JpegFixtures, JpegDecodeTest,
                         ::testing::Values(DecodeCase{"baseline.jpg", "baseline.ppm", 70, 46, pf24bit, 0},
                                           DecodeCase{"progressive.jpg", "progressive.ppm", 70, 46, pf24bit, 0},
                                           DecodeCase{"grey.jpg", "grey.pgm", 70, 46, pf8bit, 0},
                                           DecodeCase{"cmyk.jpg", "cmyk.ppm", 70, 46, pf24bit, 1},
                                           DecodeCase{"tiny.jpg", "tiny.ppm", 1, 1, pf24bit, 0},
                                           DecodeCase{"odd.jpg", "odd.ppm", 17, 9, pf24bit, 0}),
                         [](const auto& info) {
                           // Names each instance by the file name before its first dot, e.g.
                           // "baseline".
                           std::string name = info.param.File;
                           return name.substr(0, name.find('.'));
                         });

// Four-component files written directly with libjpeg: one flat colour, stored as given.
std::vector<uint8_t> EncodeFourComponents(J_COLOR_SPACE storedAs, bool adobeMarker, const uint8_t (&cmyk)[4]) {
  constexpr int kSize = 16;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer; it is copied out, then released with std::free
  // after the compressor is destroyed.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kSize;
  info.image_height = kSize;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, storedAs);
  info.write_Adobe_marker = adobeMarker;
  // Quality 100 with baseline tables keeps the flat colour within a count or two.
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row;
  // One row of 16 identical pixels, written 16 times by the loop below.
  for (int x = 0; x < kSize; ++x) row.insert(row.end(), cmyk, cmyk + 4);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

TEST(JpegDecode, ConvertsCmykAndYcckHonouringAdobeInversion) {
  const uint8_t stored[4] = {200, 100, 50, 230};
  // Adobe files hold inverted ink: the stored value is the light left (R = C * K / 255);
  // without the marker the stored value is the ink itself.
  const struct {
    J_COLOR_SPACE StoredAs;
    bool Adobe;
    // With the marker: R = 200 * 230 / 255 ≈ 180, G ≈ 90, B ≈ 45. Without it: R = (255 - C) * (255
    // - K) / 255 = 55 * 25 / 255 ≈ 5, G = 155 * 25 / 255 ≈ 15, B = 205 * 25 / 255 ≈ 20. YCCK with
    // the marker must match CMYK.
    uint8_t Blue, Green, Red;
  } cases[] = {
      {JCS_CMYK, true, 45, 90, 180},
      {JCS_YCCK, true, 45, 90, 180},
      {JCS_CMYK, false, 20, 15, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "colour space " << c.StoredAs << ", Adobe marker " << c.Adobe);
    TJPEGImage jpeg;
    Load(jpeg, EncodeFourComponents(c.StoredAs, c.Adobe, stored));
    ASSERT_EQ(jpeg.Bitmap().PixelFormat(), pf24bit);
    ASSERT_EQ(jpeg.Width(), 16);
    // Pixel (7, 9), well inside the flat image; bytes are B, G, R.
    const uint8_t* pixel = jpeg.Bitmap().ScanLine(9) + 7 * 3;
    EXPECT_NEAR(pixel[0], c.Blue, 2);
    EXPECT_NEAR(pixel[1], c.Green, 2);
    EXPECT_NEAR(pixel[2], c.Red, 2);
  }
}

TEST(JpegDecode, TruncatedFileLoadsWhatItHasAndWarns) {
  const std::vector<uint8_t> whole = JpegFixture("baseline.jpg");
  TJPEGImage full;
  Load(full, whole);

  TJPEGImage partial;
  // Keeps 90% of the file: the load still succeeds, at full size, with warnings.
  Load(partial, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 9 / 10)));
  EXPECT_GT(partial.DecodeWarnings(), 0);
  ASSERT_EQ(partial.Width(), 70);
  ASSERT_EQ(partial.Height(), 46);
  // The first band of rows was complete in the file and decodes as in the whole file.
  EXPECT_TRUE(SameRows(partial.Bitmap(), full.Bitmap(), 8));

  TJPEGImage progressive;
  const std::vector<uint8_t> scans = JpegFixture("progressive.jpg");
  // Half of a progressive file also loads with warnings rather than throwing.
  Load(progressive, std::vector<uint8_t>(scans.begin(), scans.begin() + static_cast<std::ptrdiff_t>(scans.size() / 2)));
  EXPECT_GT(progressive.DecodeWarnings(), 0);
  EXPECT_EQ(progressive.Width(), 70);
}

// A 70 x 46 picture wanted at least N pixels along its longer side decodes at the smallest of
// 1/2, 1/4 and 1/8 size that still reaches N (sides round up), else at full size.
TEST(JpegDecode, DecodesAtTheSmallestScaleThatKeepsTheLongerSide) {
  const std::vector<uint8_t> file = JpegFixture("baseline.jpg");
  struct Case {
    int AtLeast, Width, Height;
  };
  // 10: 1/8 gives ceil(70 / 8) = 9, too few, so 1/4 gives 18 x 12. 19: 1/2 gives 35 x 23. 36: 35
  // is too few, so full size. 0 asks for no scaling, so full size although 1/8 would reach it.
  for (const Case& c : {Case{0, 70, 46}, Case{9, 9, 6}, Case{10, 18, 12}, Case{18, 18, 12}, Case{19, 35, 23},
                        Case{36, 70, 46}, Case{500, 70, 46}}) {
    TJPEGImage image;
    image.DecodeLongerSideAtLeast = c.AtLeast;
    Load(image, file);
    EXPECT_EQ(image.Width(), c.Width) << c.AtLeast;
    EXPECT_EQ(image.Height(), c.Height) << c.AtLeast;
  }
}

TEST(JpegDecode, UnreadableDataRaisesLibjpegsMessageAndLeavesTheImageEmpty) {
  const std::vector<uint8_t> whole = JpegFixture("baseline.jpg");
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Message;
  } cases[] = {
      {"empty stream", {}, "Empty input file"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "Not a JPEG file: starts with 0x68 0x65"},
      {"start marker only", {0xFF, 0xD8}, "JPEG datastream contains no image"},
      {"cut inside the header", std::vector<uint8_t>(whole.begin(), whole.begin() + 100), "JPEG error #"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGImage jpeg;
    // Loading a good file first makes each case show that a failure empties an image that held a
    // picture.
    Load(jpeg, whole);
    try {
      Load(jpeg, c.Bytes);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphic& e) {
      // Every message starts with "JPEG error #", followed by libjpeg's own text.
      EXPECT_EQ(e.Message.rfind("JPEG error #", 0), 0u) << e.Message;
      EXPECT_NE(e.Message.find(c.Message), std::string::npos) << e.Message;
    }
    EXPECT_TRUE(jpeg.Empty());
    EXPECT_EQ(jpeg.Width(), 0);
  }
}

// Random damage to real files: every load either succeeds or raises our exception (run under
// the sanitizers this also proves no read goes astray).
TEST(JpegDecode, SurvivesCorruptedFiles) {
  std::mt19937 random(20240611);
  for (const char* name : {"baseline.jpg", "progressive.jpg", "grey.jpg", "cmyk.jpg"}) {
    const std::vector<uint8_t> original = JpegFixture(name);
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = original;
      // Between 1 and 8 bytes changed each round.
      const int damage = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < damage; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
      // Every third round also cuts the file to a random length below its size.
      if (round % 3 == 0) bytes.resize(random() % bytes.size());
      TJPEGImage jpeg;
      try {
        Load(jpeg, bytes);
        if (!jpeg.Empty()) {
          // Reading the last scan line checks that the bitmap really has the stated height.
          EXPECT_NE(jpeg.Bitmap().ScanLine(jpeg.Height() - 1), nullptr);
        }
      } catch (const Exception&) {
        EXPECT_TRUE(jpeg.Empty());
      }
    }
  }
}

// Sets the bitmap allocation limit for one test.
class AllocationLimitScope {
 public:
  // The destructor restores the saved limit, also when an assertion leaves the scope early.
  explicit AllocationLimitScope(size_t bytes) : saved_(TBitmap::AllocationLimit()) { TBitmap::SetAllocationLimit(bytes); }
  ~AllocationLimitScope() { TBitmap::SetAllocationLimit(saved_); }

 private:
  size_t saved_;
};

// Rewrites the frame size in the first SOFn segment.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
  // Starts after the 2-byte start marker and steps over each segment's marker bytes plus its
  // length, which counts its own 2 bytes. i + 9 < size keeps byte i + 8 readable.
  for (size_t i = 2; i + 9 < bytes.size(); i += 2 + (bytes[i + 2] << 8 | bytes[i + 3])) {
    // Frame headers C0, C1 and C2; after the length come precision, then height and width, each
    // two bytes with the high byte first.
    if (bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

TEST(JpegDecode, ImagesAboveTheBitmapAllocationLimitFailBeforeDecoding) {
  {
    // One byte below the 70 * 3 * 46 = 9660 bytes of the 24-bit pixels.
    AllocationLimitScope limit(70 * 3 * 46 - 1);
    TJPEGImage jpeg;
    EXPECT_THROW(Load(jpeg, JpegFixture("baseline.jpg")), EOutOfResources);
    EXPECT_TRUE(jpeg.Empty());
  }
  // A few hundred bytes that declare 60000 x 60000 pixels (about 10 GB) under the default limit.
  TJPEGImage huge;
  EXPECT_THROW(Load(huge, WithFrameSize(JpegFixture("tiny.jpg"), 60000, 60000)), EOutOfResources);
  EXPECT_TRUE(huge.Empty());
}

TEST(JpegDecode, EndlessScansAreCutShort) {
  // Repeat the last scan of a progressive file until it holds over a thousand scans.
  const std::vector<uint8_t> original = JpegFixture("progressive.jpg");
  const uint8_t startOfScan[] = {0xFF, 0xDA};
  // Finds the last FF DA before the final two bytes, the end-of-image marker.
  const auto lastScan = std::find_end(original.begin(), original.end() - 2, std::begin(startOfScan), std::end(startOfScan));
  const std::vector<uint8_t> scan(lastScan, original.end() - 2);
  std::vector<uint8_t> bytes(original.begin(), original.end() - 2);
  // The 1000 copies plus the file's own scans far exceed the 500 scans the decoder allows.
  for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), scan.begin(), scan.end());
  bytes.insert(bytes.end(), {0xFF, 0xD9});

  TJPEGImage jpeg;
  try {
    Load(jpeg, bytes);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message.find("more than 500 scans"), std::string::npos) << e.Message;
  }
  EXPECT_TRUE(jpeg.Empty());
}

// A stream that fails after a number of bytes, to see stream errors pass through libjpeg.
class FailingStream : public TMemoryStream {
 public:
  // Throws as soon as a read or write would go past failAt bytes; the test expects the same
  // exception type, not one from libjpeg.
  FailingStream(std::vector<uint8_t> bytes, int64_t failAt) : TMemoryStream(std::move(bytes)), failAt_(failAt) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (Position() + count > failAt_) throw EReadError("Stream read error");
    return TMemoryStream::Read(buffer, count);
  }
  int64_t Write(const void* buffer, int64_t count) override {
    if (Position() + count > failAt_) throw EWriteError("Stream write error");
    return TMemoryStream::Write(buffer, count);
  }

 private:
  int64_t failAt_;
};

TEST(JpegStreams, StreamExceptionsReachTheCallerUnchanged) {
  TJPEGImage jpeg;
  // Fails at byte 10, inside the file header.
  FailingStream reading(JpegFixture("baseline.jpg"), 10);
  EXPECT_THROW(jpeg.LoadFromStream(reading), EReadError);
  EXPECT_TRUE(jpeg.Empty());

  Load(jpeg, JpegFixture("baseline.jpg"));
  // Fails once 100 bytes are written, so the save breaks partway through.
  FailingStream writing({}, 100);
  EXPECT_THROW(jpeg.SaveToStream(writing), EWriteError);
}

// ---------------------------------------------------------------------------------------------
// Encoding

// What the markers of a written file say, up to its first scan.
struct JpegMarkers {
  uint8_t FrameType = 0;  // 0xC0 baseline, 0xC2 progressive
  int Components = 0;
  std::vector<int> FirstQuantTable;

  // Walks segment by segment from the start marker and stops at the first scan, at a byte that is
  // not FF, or at the end of the data.
  static JpegMarkers Parse(const std::vector<uint8_t>& bytes) {
    JpegMarkers markers;
    EXPECT_TRUE(bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8);
    for (size_t i = 2; i + 4 <= bytes.size() && bytes[i] == 0xFF;) {
      const uint8_t type = bytes[i + 1];
      const size_t length = static_cast<size_t>(bytes[i + 2] << 8 | bytes[i + 3]);
      const uint8_t* body = bytes.data() + i + 4;
      if (type == 0xDA) break;
      if (type == 0xC0 || type == 0xC1 || type == 0xC2) {
        markers.FrameType = type;
        // Frame body: precision at 0, height at 1-2, width at 3-4, component count at 5.
        markers.Components = body[5];
      }
      // Only the first quantisation table is kept; its byte 0 is precision and id, then 64 8-bit
      // entries.
      if (type == 0xDB && markers.FirstQuantTable.empty()) markers.FirstQuantTable.assign(body + 1, body + 65);
      i += 2 + length;
    }
    return markers;
  }
};

// A 48 x 32 colour gradient.
void FillGradient(TBitmap& bitmap) {
  // Bytes are B, G, R; no value here needs to wrap.
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(48, 32);
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      row[x * 3 + 0] = static_cast<uint8_t>(x * 5);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 7);
      row[x * 3 + 2] = static_cast<uint8_t>(200 - x * 2);
    }
  }
}

TEST(JpegEncode, SettingsShowInTheWrittenFile) {
  TBitmap gradient;
  FillGradient(gradient);
  const struct {
    int Quality;
    bool Progressive, Grayscale;
    int ExpectedQuantValue;  // every entry of the luminance table
    uint8_t ExpectedFrame;
    int ExpectedComponents;
  } cases[] = {
      {100, false, false, 1, 0xC0, 3},   {1, false, false, 255, 0xC0, 3}, {100, true, false, 1, 0xC2, 3},
      {100, false, true, 1, 0xC0, 1},    {1, true, true, 255, 0xC2, 1},   {0, false, false, 255, 0xC0, 3},
      {500, false, false, 1, 0xC0, 3},
  };
  // Quality 100 makes every table entry 1 and quality 1 makes every entry 255. Quality 0 is
  // expected to act as 1 and 500 as 100.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "quality " << c.Quality << " progressive " << c.Progressive << " grey "
                                      << c.Grayscale);
    TJPEGImage jpeg;
    jpeg.Assign(gradient);
    jpeg.CompressionQuality = c.Quality;
    jpeg.ProgressiveEncoding = c.Progressive;
    jpeg.Grayscale = c.Grayscale;
    const std::vector<uint8_t> bytes = Save(jpeg);

    const JpegMarkers markers = JpegMarkers::Parse(bytes);
    EXPECT_EQ(markers.FrameType, c.ExpectedFrame);
    EXPECT_EQ(markers.Components, c.ExpectedComponents);
    ASSERT_EQ(markers.FirstQuantTable.size(), 64u);
    // All 64 entries must equal the expected value.
    EXPECT_EQ(std::count(markers.FirstQuantTable.begin(), markers.FirstQuantTable.end(), c.ExpectedQuantValue), 64);

    TJPEGImage decoded;
    Load(decoded, bytes);
    EXPECT_EQ(decoded.Width(), 48);
    EXPECT_EQ(decoded.Height(), 32);
    EXPECT_EQ(decoded.Bitmap().PixelFormat(), c.Grayscale ? pf8bit : pf24bit);
    EXPECT_EQ(decoded.DecodeWarnings(), 0);
  }
}

TEST(JpegEncode, HighQualityRoundTripKeepsThePixels) {
  TBitmap gradient;
  FillGradient(gradient);
  TJPEGImage jpeg;
  jpeg.Assign(gradient);
  jpeg.CompressionQuality = 100;
  TJPEGImage decoded;
  Load(decoded, Save(jpeg));
  int worst = 0;
  for (int y = 0; y < 32; ++y) {
    for (int i = 0; i < 48 * 3; ++i) worst = std::max(worst, std::abs(decoded.Bitmap().ScanLine(y)[i] - gradient.ScanLine(y)[i]));
  }
  // Quality 100 keeps every sample within 4 of the original.
  EXPECT_LE(worst, 4);

  // Greyscale files stay one component when saved again.
  TJPEGImage grey;
  Load(grey, JpegFixture("grey.jpg"));
  EXPECT_EQ(JpegMarkers::Parse(Save(grey)).Components, 1);
}

// Every pixel format goes in; four flat quadrants come out in the same colours.
TEST(JpegEncode, AcceptsBitmapsOfEveryPixelFormat) {
  struct Rgb {
    uint8_t R, G, B;
  };
  const Rgb colours[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
    SCOPED_TRACE(::testing::Message() << "pixel format " << format);
    // A 1-bit palette holds 2 colours, so the lower quadrants reuse red and blue.
    const int colourCount = format == pf1bit ? 2 : 4;
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    TPalette palette;
    for (int i = 0; i < colourCount; ++i) palette.push_back({colours[i].R, colours[i].G, colours[i].B, 0});
    if (TBitmap::BitsPerPixel(format) <= 8) bitmap.SetPalette(palette);
    bitmap.SetSize(32, 32);
    // Quadrants of 16 x 16 pixels: index = (row quadrant) * 2 + column quadrant, taken modulo the
    // colour count.
    auto colourAt = [&](int x, int y) { return ((y / 16) * 2 + x / 16) % colourCount; };
    for (int y = 0; y < 32; ++y) {
      uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < 32; ++x) {
        const int index = colourAt(x, y);
        const Rgb& c = colours[index];
        switch (format) {
          // Packs pixels from the top bits: at 1 bit x 0 is bit 7, at 4 bits even x takes the high
          // nibble.
          case pf1bit: row[x / 8] = static_cast<uint8_t>(row[x / 8] | index << (7 - x % 8)); break;
          case pf4bit: row[x / 2] = static_cast<uint8_t>(row[x / 2] | index << (x % 2 == 0 ? 4 : 0)); break;
          case pf8bit: row[x] = static_cast<uint8_t>(index); break;
          case pf15bit:
          case pf16bit: {
            const bool sixGreen = format == pf16bit;
            // 15 bits is 5-5-5 with red at bit 10; 16 bits is 5-6-5 with red at bit 11 and six
            // green bits, e.g. blue is 0x001F in both.
            const unsigned word = (c.R >> 3) << (sixGreen ? 11 : 10) | (c.G >> (sixGreen ? 2 : 3)) << 5 | c.B >> 3;
            row[x * 2] = static_cast<uint8_t>(word);
            row[x * 2 + 1] = static_cast<uint8_t>(word >> 8);
            break;
          }
          // pf24bit uses 3 bytes per pixel; pf32bit and pfDevice are written here as 4 bytes with
          // the last left 0.
          default: {
            const int size = format == pf24bit ? 3 : 4;
            row[x * size + 0] = c.B;
            row[x * size + 1] = c.G;
            row[x * size + 2] = c.R;
            break;
          }
        }
      }
    }
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    jpeg.CompressionQuality = 100;
    TJPEGImage decoded;
    Load(decoded, Save(jpeg));
    // Whatever the input format, the decoded file is always 24-bit.
    ASSERT_EQ(decoded.Bitmap().PixelFormat(), pf24bit);
    // The sample points lie well inside each quadrant, away from the colour edges at 16.
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{27, 4}, std::pair{4, 27}, std::pair{27, 27}}) {
      const uint8_t* pixel = decoded.Bitmap().ScanLine(y) + x * 3;
      const Rgb& expected = colours[colourAt(x, y)];
      EXPECT_NEAR(pixel[2], expected.R, 3) << x << "," << y;
      EXPECT_NEAR(pixel[1], expected.G, 3) << x << "," << y;
      EXPECT_NEAR(pixel[0], expected.B, 3) << x << "," << y;
    }
  }
}

TEST(JpegEncode, EmptyImageIsRefused) {
  TJPEGImage jpeg;
  TMemoryStream stream;
  EXPECT_THROW(jpeg.SaveToStream(stream), EInvalidGraphic);
  // The refused save must not write any bytes.
  EXPECT_EQ(stream.Size(), 0);
}

TEST(JpegAssign, BitmapsAndJpegImagesShareThePixelsAndSettings) {
  TJPEGImage source;
  Load(source, JpegFixture("baseline.jpg"));
  source.CompressionQuality = 42;
  source.ProgressiveEncoding = true;

  TBitmap bitmap;
  // A bitmap assigned from a JPEG image takes its 24-bit pixels unchanged.
  bitmap.Assign(source);
  ASSERT_EQ(bitmap.Width(), 70);
  EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
  EXPECT_TRUE(SameRows(bitmap, source.Bitmap(), 46));

  TJPEGImage copy;
  copy.Assign(source);
  // Assigning one JPEG image to another carries over the encoding settings as well as the pixels.
  EXPECT_EQ(copy.CompressionQuality, 42);
  EXPECT_TRUE(copy.ProgressiveEncoding);
  EXPECT_FALSE(copy.Grayscale);
  EXPECT_TRUE(SameRows(copy.Bitmap(), source.Bitmap(), 46));
}

}  // namespace
}  // namespace lumra
