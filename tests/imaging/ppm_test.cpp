/*
 * Tests the PBM, PGM and PPM reader: fixtures decoded against ImageMagick, header layouts, the
 * properties each kind reports, signature detection, scaling of samples to 8 bits, how far the
 * stream is consumed, progress reports, loading by file extension, and the errors for broken or
 * oversized files. Small files are built inline from text and byte lists. Checks go through Row,
 * which shows stored bytes: colour rows come out blue, green, red, bitmaps as packed bits, and
 * grey maps as one byte per pixel.
 */
#include "imaging/readers/ppm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/reader_loading.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/reader_checks.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::Raises;
using testing::BadFileCase;
using testing::Row;
using testing::OurRgba;

// Copies every character, embedded escapes included, into a byte vector.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Concatenates byte vectors in order; used wherever sample bytes contain zero, since a literal
// turned into std::string would stop at the first NUL.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::unique_ptr<TPPMGraphic> Load(const Bytes& file) { return testing::LoadBytes<TPPMGraphic>(file); }

std::unique_ptr<TPPMGraphic> LoadFixture(const std::string& name) {
  return testing::LoadDataFile<TPPMGraphic>("ppm/" + name);
}

// ---- Files made by other encoders, compared with ImageMagick's decoding ----

struct FixtureCase {
  // Fixture name under the ppm data folder, plus the pixel format, scheme and sample bits the
  // reader must report for it.
  const char* file;
  TPixelFormat format;
  TPixelScheme scheme;
  uint8_t sampleBits;
};

class PPMFixture : public testing::ImageMagickTest<FixtureCase> {};

// Every fixture is a 19 by 13 picture; pixels must match what ImageMagick decodes from the same
// file.
TEST_P(PPMFixture, DecodesAsImageMagickDoes) {
  const FixtureCase& c = GetParam();
  const auto ppm = LoadFixture(c.file);
  EXPECT_EQ(ppm->Width(), 19);
  EXPECT_EQ(ppm->Height(), 13);
  EXPECT_EQ(ppm->PixelFormat(), c.format);
  EXPECT_EQ(ppm->Properties.Scheme, c.scheme);
  EXPECT_EQ(ppm->Properties.SampleBits, c.sampleBits);
  EXPECT_EQ(ppm->Properties.CompressionKind, ckNone);
  const Bytes theirs = testing::ImageMagickRgba(testing::DataFile(std::string("ppm/") + c.file));
  EXPECT_TRUE(testing::SamePixels(OurRgba(*ppm), theirs, ppm->Width()));
}

// Maxima up to 255 report 8 sample bits and larger ones 16, but the pixel format stays 8 or 24
// bits, so wide samples are reduced on load.
INSTANTIATE_TEST_SUITE_P(
    Files, PPMFixture,
    ::testing::Values(FixtureCase{"plain_bitmap_netpbm.pbm", pf1bit, psIndexed, 1},
                      FixtureCase{"plain_bitmap_magick.pbm", pf1bit, psIndexed, 1},
                      FixtureCase{"raw_bitmap.pbm", pf1bit, psIndexed, 1},
                      FixtureCase{"plain_gray.pgm", pf8bit, psIndexed, 8},
                      FixtureCase{"plain_gray_max15.pgm", pf8bit, psIndexed, 8},
                      FixtureCase{"plain_gray16.pgm", pf8bit, psIndexed, 16},
                      FixtureCase{"raw_gray.pgm", pf8bit, psIndexed, 8},
                      FixtureCase{"raw_gray_max15.pgm", pf8bit, psIndexed, 8},
                      FixtureCase{"raw_gray16.pgm", pf8bit, psIndexed, 16},
                      FixtureCase{"raw_gray_max1023.pgm", pf8bit, psIndexed, 16},
                      FixtureCase{"plain_pixel.ppm", pf24bit, psRGB, 8},
                      FixtureCase{"plain_pixel_max1023.ppm", pf24bit, psRGB, 16},
                      FixtureCase{"raw_pixel.ppm", pf24bit, psRGB, 8},
                      FixtureCase{"raw_pixel_max100.ppm", pf24bit, psRGB, 8},
                      FixtureCase{"raw_pixel16.ppm", pf24bit, psRGB, 16},
                      FixtureCase{"raw_pixel_max1023.ppm", pf24bit, psRGB, 16}),
    [](const auto& info) {
      // Drops the extension to build the test name, e.g. "raw_gray16.pgm" becomes "raw_gray16".
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

TEST(PPMRead, PlainAndRawFilesOfOnePictureAgree) {
  // netpbm writes plain bitmaps without separators, ImageMagick with them.
  const Bytes bitmap = OurRgba(*LoadFixture("raw_bitmap.pbm"));
  EXPECT_EQ(OurRgba(*LoadFixture("plain_bitmap_netpbm.pbm")), bitmap);
  EXPECT_EQ(OurRgba(*LoadFixture("plain_bitmap_magick.pbm")), bitmap);
  // Plain and raw encodings of the same picture must decode to identical pixels.
  EXPECT_EQ(OurRgba(*LoadFixture("plain_gray.pgm")), OurRgba(*LoadFixture("raw_gray.pgm")));
  EXPECT_EQ(OurRgba(*LoadFixture("plain_pixel.ppm")), OurRgba(*LoadFixture("raw_pixel.ppm")));
  EXPECT_EQ(OurRgba(*LoadFixture("plain_pixel_max1023.ppm")), OurRgba(*LoadFixture("raw_pixel_max1023.ppm")));
}

TEST(PPMRead, PalettesOfBitmapsAndGreyMaps) {
  // Index 0 is white and index 1 black, so 0xC0 makes the first two pixels black.
  const auto bitmap = Load(Text("P4 10 1\n\xC0\x3F"));
  EXPECT_EQ(bitmap->Palette(), (TPalette{{255, 255, 255, 0}, {0, 0, 0, 0}}));
  // Ten pixels take two bytes; the bits beyond the width come along as stored.
  EXPECT_EQ(Row(*bitmap, 0), (Bytes{0xC0, 0x3F}));

  // A grey map gets a 256-entry ramp where entry i is grey level i, whatever the maximum.
  const auto grey = Load(Text("P5 1 1 255\n\x07"));
  ASSERT_EQ(grey->Palette().size(), 256u);
  for (int i : {0, 7, 255}) EXPECT_EQ(grey->Palette()[i], (TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0}));

  // A pixel map has none, also when the reader held a grey map before.
  TMemoryStream colour(Text("P6 1 1 255\n\x01\x02\x03"));
  // Reusing the same reader object for a pixel map must discard the grey palette it held.
  grey->LoadFromStream(colour);
  EXPECT_TRUE(grey->Palette().empty());
  EXPECT_EQ(Row(*grey, 0), (Bytes{3, 2, 1}));
}

// ---- The header ----

TEST(PPMRead, HeaderLayouts) {
  struct Case {
    const char* name;
    std::string file;
    Bytes row;
  };
  // The first pixel byte 0x0A is itself a line feed, which shows that only one whitespace after
  // the maximum is consumed. Digits inside comments never count as header numbers.
  const Case cases[] = {
      {"one field per line", "P5\n2\n1\n255\n\x0A\x0B", {10, 11}},
      {"everything on the magic line", "P5 2 1 255\n\x0A\x0B", {10, 11}},
      {"two comment lines, the second with digits", "P5\n# made by hand\n# 640 480\n2 1\n255\n\x0A\x0B", {10, 11}},
      {"comment glued to the magic and to a number", "P5#x 9\n2 1 255#y 9\n\x0A\x0B", {10, 11}},
      {"CR LF line ends", "P2\r\n2 1\r\n255\r\n10 11\r\n", {10, 11}},
      {"plain numbers separated by anything", "P2 2 1 255 10,11", {10, 11}},
      {"plain data ending without a line end", "P2 2 1 255\n10 11", {10, 11}},
      {"comments in plain data", "P2 2 1 255\n10 # 99\n11\n", {10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ppm = Load(Text(c.file));
    ASSERT_EQ(ppm->Width(), 2);
    ASSERT_EQ(ppm->Height(), 1);
    EXPECT_EQ(Row(*ppm, 0), c.row);
  }
}

TEST(PPMRead, PropertiesFollowTheKind) {
  struct Case {
    std::string header;
    TPixelScheme scheme;
    uint8_t sampleBits, sampleCount, pixelBits;
  };
  // A maximum of 15 still uses 8 sample bits, while 256 is already enough for 16; bitmaps carry no
  // maximum field.
  const Case cases[] = {
      {"P1 300 2\n", psIndexed, 1, 1, 1},     {"P4 300 2\n", psIndexed, 1, 1, 1},
      {"P2 300 2 255\n", psIndexed, 8, 1, 8}, {"P5 300 2 15\n", psIndexed, 8, 1, 8},
      {"P5 300 2 256\n", psIndexed, 16, 1, 16}, {"P3 300 2 65535\n", psRGB, 16, 3, 48},
      {"P6 300 2 255\n", psRGB, 8, 3, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TPPMGraphic ppm;
    TMemoryStream stream(Text(c.header + "pixels"));
    EXPECT_TRUE(ppm.ReadProperties(stream, 0));
    const TImageProperties& p = ppm.Properties;
    EXPECT_EQ(p.PixelWidth, 300);
    EXPECT_EQ(p.PixelHeight, 2);
    EXPECT_EQ(p.Scheme, c.scheme);
    EXPECT_EQ(p.SampleBits, c.sampleBits);
    EXPECT_EQ(p.SampleCount, c.sampleCount);
    EXPECT_EQ(p.PixelBits, c.pixelBits);
    EXPECT_EQ(p.CompressionKind, ckNone);
    // The stream must stop after the single whitespace that ends the header, before the "pixels"
    // text.
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(c.header.size())) << "left right after the header";
  }
}

// CanReadStream must rewind the stream to 0 whether it accepts or refuses.
TEST(PPMRead, SignatureTest) {
  const auto recognised = [](const Bytes& file) {
    TMemoryStream stream(file);
    const bool result = TPPMGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  // Each kind from P1 to P6 is accepted; these files are 12 bytes long.
  for (char kind = '1'; kind <= '6'; ++kind) EXPECT_TRUE(recognised(Text(std::string("P") + kind + " 1 1 255\n\x01\x02")));
  EXPECT_TRUE(recognised(testing::ReadFileBytes(testing::DataFile("ppm/raw_pixel.ppm"))));
  EXPECT_FALSE(recognised(Text("P4 1 1\n\x80")));  // 10 bytes and fewer are refused
  for (const char* other : {"P7 1 1 255\n\x01\x02", "P0 1 1 255\n\x01\x02", "Q6 1 1 255\n\x01\x02", "BM 1 1 255\n\x01\x02"}) {
    EXPECT_FALSE(recognised(Text(other))) << other;
  }
}

// ---- Samples ----

TEST(PPMRead, PlainBitmapDigitsArePixels) {
  // Without separators every digit is one pixel; 1 is black (index 1).
  EXPECT_EQ(Row(*Load(Text("P1\n4 1\n0101\n")), 0), (Bytes{0x50}));
  // With separators each number is one pixel, so both spellings pack to 0101 followed by zero
  // bits, i.e. 0x50.
  EXPECT_EQ(Row(*Load(Text("P1\n4 1\n0 1 0 1\n")), 0), (Bytes{0x50}));
  // A width beyond one byte, across lines.
  EXPECT_EQ(Row(*Load(Text("P1 10 1\n11111\n11101\n")), 0), (Bytes{0xFF, 0x40}));
}

// Worked values: 7 * 255 / 15 = 119, 4660 * 255 / 65535 = 18, 50 * 255 / 100 = 127 after
// truncation, and 0x0199 = 409 gives 409 * 255 / 1023 = 101, while 0x0400 = 1024 exceeds 1023 and
// becomes 255. Colour rows come out reversed, so red 0xFFFF ends last.
TEST(PPMRead, SamplesAreScaledByTheMaximum) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes row;
  };
  const Case cases[] = {
      // v * 255 div maximum; values above the maximum count as the maximum.
      {"plain, maximum 15", Text("P2 4 1 15\n0 7 15 300\n"), {0, 119, 255, 255}},
      {"plain, maximum 255 unchanged", Text("P2 3 1 255\n0 128 255\n"), {0, 128, 255}},
      {"plain, maximum 65535", Text("P2 2 1 65535\n4660 65535\n"), {18, 255}},
      {"raw, maximum 100", Join({Text("P5 3 1 100\n"), {0, 50, 200}}), {0, 127, 255}},
      // Two bytes per sample, the most significant first.
      {"raw, maximum 65535", Join({Text("P5 2 1 65535\n"), {0x12, 0x34, 0xFF, 0xFF}}), {18, 255}},
      {"raw, maximum 1023", Join({Text("P5 2 1 1023\n"), {0x01, 0x99, 0x04, 0x00}}), {101, 255}},
      {"raw colour, maximum 65535", Join({Text("P6 1 1 65535\n"), {0xFF, 0xFF, 0x12, 0x34, 0, 0}}), {0, 18, 255}},
      {"raw colour, maximum 15", Join({Text("P6 1 1 15\n"), {15, 7, 0}}), {0, 119, 255}},
      {"plain colour, maximum 1023", Text("P3 1 1 1023\n1023 409 0\n"), {0, 101, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Row(*Load(c.file), 0), c.row);
  }
}

// ---- The stream ----

TEST(PPMRead, StreamIsLeftRightAfterThePixels) {
  // Two images back to back in one stream, then something else.
  const Bytes file = Join({Text("P5 1 1 255\n\x07"), Text("P3 1 1 255\n1 2 3\nrest")});
  TMemoryStream stream(file);
  TPPMGraphic ppm;
  ppm.LoadFromStream(stream);
  EXPECT_EQ(Row(ppm, 0), (Bytes{7}));
  ppm.LoadFromStream(stream);
  EXPECT_EQ(Row(ppm, 0), (Bytes{3, 2, 1}));
  // Only the four bytes of "rest" remain, so the newline after the last plain number was consumed
  // too.
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(file.size() - 4));
}

TEST(PPMRead, RowsLongerThanTheInputBlock) {
  // Raw rows larger than the 4096-byte block and rows split across blocks.
  for (int width : {1, 1365, 1366, 5000}) {
    // Three rows of width * 3 bytes; at width 1365 a row is 4095 bytes and at 1366 it is 4098,
    // just past the block size.
    Bytes pixels(static_cast<size_t>(width) * 3 * 3);
    // The pattern does not repeat every 256 bytes, because i / 251 shifts it, so bytes copied from
    // a wrong offset are caught.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const auto ppm = Load(Join({Text("P6 " + std::to_string(width) + " 3 255\n"), pixels}));
    SCOPED_TRACE(width);
    for (int row = 0; row < 3; ++row) {
      const Bytes line = Row(*ppm, row);
      for (int x = 0; x < width; ++x) {
        // Offset of the pixel in the file; the stored row holds its red, green and blue in reverse
        // order.
        const size_t at = (static_cast<size_t>(row) * width + x) * 3;
        ASSERT_EQ(line[3 * x], pixels[at + 2]);
        ASSERT_EQ(line[3 * x + 1], pixels[at + 1]);
        ASSERT_EQ(line[3 * x + 2], pixels[at]);
      }
    }
  }
}

TEST(PPMRead, ReportsOneTransferPhaseWithARunPerRow) {
  TPPMGraphic ppm;
  const testing::ProgressRecorder progress(ppm);
  TMemoryStream stream(Text("P2 2 3 255\n1 2 3 4 5 6\n"));
  ppm.LoadFromStream(stream);
  // Expected: a start entry, one entry per row at 0, 33 and 67 percent of three rows, and a
  // closing entry.
  EXPECT_EQ(progress.Lines(),
            (std::vector<std::string>{"0 0 0 2 Transfering...", "1 0 redraw 0 2 ", "1 33 redraw 1 2 ",
                                      "1 67 redraw 2 2 ", "2 0 3 2 "}));
}

TEST(PPMRead, ZeroSideGivesAnEmptyImage) {
  EXPECT_TRUE(Load(Text("P5 0 7 255\n"))->Empty());
  // A zero height yields an empty image, not an error, even with a width beyond 32 bits; compare
  // AbsurdSizes below.
  EXPECT_TRUE(Load(Text("P1 3000000000 0\n"))->Empty());
}

TEST(PPMRead, OpensThroughThePictureLoader) {
  StartFormatLibrary();
  testing::ScratchDir dir;
  // Extensions are matched regardless of case, and the same P6 content loads through each of the
  // three.
  for (const char* name : {"image.PPM", "image.pgm", "image.pbm"}) {
    const std::string file = dir.File(name);
    testing::WriteFileBytes(file, Text("P6 2 1 255\n\x01\x02\x03\x04\x05\x06"));
    TPicture picture;
    picture.LoadFromFile(file);
    const auto* ppm = dynamic_cast<const TPPMGraphic*>(picture.Graphic());
    ASSERT_NE(ppm, nullptr) << name;
    EXPECT_EQ(Row(*ppm, 0), (Bytes{3, 2, 1, 6, 5, 4}));
  }
  StopFormatLibrary();
}

// ---- Files that must fail, each with a clear error and the reader left empty ----

const std::string kInvalid = "Cannot load image. Invalid or unexpected PBM, PGM or PPM image format.";
const std::string kShort = "Stream read error in PPM file.";

// Cases raising EInvalidGraphic hold a wrong signature, an empty first line, kind 7 or 0, or a
// maximum of 0 or above 65535. A non-digit kind fails integer conversion instead. Truncated
// headers, raw rows, 16-bit samples, packed bitmaps, plain numbers and plain digits raise
// EReadError; the digit case needs eight digits but has six, since the 1 inside the comment is
// ignored.
class PPMBadFile : public testing::BadFileTest {};

TEST_P(PPMBadFile, FailsCleanly) {
  TPPMGraphic ppm;
  // Each bad case is given together with a valid one-pixel colour file, and after the failure no
  // palette may be left over.
  testing::ExpectFailsCleanly(ppm, GetParam(), Text("P6 1 1 255\n\x01\x02\x03"));
  EXPECT_TRUE(ppm.Palette().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PPMBadFile,
    ::testing::Values(
        BadFileCase{"NotAPortableMap", Text("Q6 1 1 255\n\x01\x02\x03"), Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"EmptyFirstLine", Text("\nP6 1 1 255\n\x01\x02\x03"), Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"KindSeven", Text("P7\nWIDTH 1\nHEIGHT 1\n"), Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"KindZero", Text("P0 1 1 255\n\x01"), Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"KindNotADigit", Text("PX 1 1 255\n\x01"),
                    Raises<EConvertError>("'X' is not a valid integer value.")},
        BadFileCase{"MaximumZero", Join({Text("P5 1 1 0\n"), {0}}), Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"MaximumAbove65535", Join({Text("P5 1 1 65536\n"), {0, 0}}), Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"EmptyStream", {}, Raises<EReadError>(kShort)},
        BadFileCase{"HeaderCutShort", Text("P6\n4 "), Raises<EReadError>(kShort)},
        BadFileCase{"RawRowsCutShort", Text("P6 2 2 255\n\x01\x02\x03\x04\x05\x06\x07"), Raises<EReadError>(kShort)},
        BadFileCase{"WideRowsCutShort", Text("P5 2 1 65535\n\x01\x02\x03"), Raises<EReadError>(kShort)},
        BadFileCase{"RawBitmapCutShort", Text("P4 9 2\n\x01\x02\x03"), Raises<EReadError>(kShort)},
        BadFileCase{"PlainNumbersCutShort", Text("P3 2 1 255\n1 2 3 4 5\n"), Raises<EReadError>(kShort)},
        BadFileCase{"PlainDigitsCutShort", Text("P1 4 2\n0101 01 # not a pixel: 1\n"), Raises<EReadError>(kShort)},
        // Refused before anything is allocated for them.
        BadFileCase{"AbsurdSizes", Text("P6 4000000000 4000000000 255\n\x01\x02\x03"), Raises<EReadError>(kShort)},
        BadFileCase{"NumbersBeyond32Bits", Text("P5 99999999999999999999 99999999999999999999 255\n\x01"),
                    Raises<EReadError>(kShort)}),
    [](const auto& info) { return std::string(info.param.name); });

// 100 by 100 grey pixels need 10000 bytes, above the limit of 1000 set here, so loading throws
// EOutOfResources and leaves the reader empty.
TEST(PPMRead, ImageBeyondTheAllocationLimitFailsWithTheBitmapsError) {
  const size_t previous = TBitmap::AllocationLimit();
  TBitmap::SetAllocationLimit(1000);
  TPPMGraphic ppm;
  TMemoryStream stream(Join({Text("P5 100 100 255\n"), Bytes(10000, 1)}));
  EXPECT_THROW(ppm.LoadFromStream(stream), EOutOfResources);
  EXPECT_TRUE(ppm.Empty());
  // Restores the global limit so later tests see the usual allocation behaviour.
  TBitmap::SetAllocationLimit(previous);
}

}  // namespace
}  // namespace lumra
