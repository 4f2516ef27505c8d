/*
 * Tests TTIFFGraphic, the TIFF reader, on files from other encoders, comparing pixels with
 * ImageMagick (which decodes through libtiff), and on small files built byte by byte. TiffFile
 * writes the header, image data, directory and out-of-line values in that order. GrayFile,
 * SetField and AsBigTiff derive each test's file from a one-strip 8-bit gray image. Failure tests
 * check the exact exception text and that the reader is left empty. Damaged-file tests check that
 * reading stays inside the stream and that what cannot be read shows as zeros. Tests that need
 * ImageMagick's convert skip or stop early without it.
 */
#include "imaging/readers/tiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::OurRgb;
using testing::SamePixels;

// ---- Building files by hand ----

enum FieldType : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kLong8 = 16 };

// One directory entry. Count can be set apart from the values, so a file can claim more values
// than it stores, as in HugeStripOffsetCount.
struct Field {
  uint16_t tag;
  uint16_t type;
  std::vector<uint64_t> values;  // rationals: numerator, denominator pairs
  uint64_t count = 0;            // 0: as many as the values (rationals: half)
};

Field Short(uint16_t tag, std::vector<uint64_t> values) { return {tag, kShort, std::move(values)}; }
Field Long(uint16_t tag, std::vector<uint64_t> values) { return {tag, kLong, std::move(values)}; }
Field Long8(uint16_t tag, std::vector<uint64_t> values) { return {tag, kLong8, std::move(values)}; }

// Bytes per value for the types the builder writes. BYTE, ASCII, UNDEFINED and any unlisted type
// count 1, and a RATIONAL is 8, one numerator and one denominator.
size_t TypeSize(uint16_t type) {
  switch (type) {
    case kShort: return 2;
    case kLong: return 4;
    case kRational: case kLong8: return 8;
    default: return 1;
  }
}

// A file laid out as header, image data (from offset 8, 16 in BigTIFF files), directory, then
// the values that do not fit their entries. Entries are written in the order given.
struct TiffFile {
  bool bigEndian = false;
  bool bigTiff = false;  // version 43: 8-byte counts and offsets, 20-byte entries
  Bytes data;
  std::vector<Field> fields;
  // Written after the entries; 0 ends the directory chain.
  uint64_t nextDirectory = 0;
  int64_t directoryOffset = -1;  // -1: right after the data

  // Data starts right after the header, which is 8 bytes long in classic files and 16 in BigTIFF.
  static constexpr uint32_t kDataStart = 8;
  static constexpr uint32_t kBigDataStart = 16;

  // Serves as the size of the count field, the value field and the next-directory pointer.
  size_t OffsetSize() const { return bigTiff ? 8 : 4; }

  // Writes the low `size` bytes of value in the file's byte order and drops higher bits. For
  // example, 42 in 2 bytes is 2A 00 little-endian and 00 2A big-endian.
  void Put(Bytes& out, uint64_t value, size_t size) const {
    for (size_t i = 0; i < size; ++i) {
      const size_t shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
      out.push_back(static_cast<uint8_t>(value >> shift));
    }
  }

  Bytes Values(const Field& field) const {
    Bytes out;
    // A rational's numerator and denominator are written as separate 4-byte words, which is why
    // its values come in pairs.
    const size_t size = field.type == kRational ? 4 : TypeSize(field.type);
    for (uint64_t value : field.values) Put(out, value, size);
    return out;
  }

  Bytes Build() const {
    Bytes file = {uint8_t(bigEndian ? 'M' : 'I'), uint8_t(bigEndian ? 'M' : 'I')};
    Put(file, bigTiff ? 43 : 42, 2);
    // The BigTIFF header goes on with offset size 8 and a zero word, then an 8-byte directory
    // offset, 16 bytes in all.
    if (bigTiff) Put(file, 8, 2), Put(file, 0, 2);  // offset size, reserved
    const uint64_t start = bigTiff ? kBigDataStart : kDataStart;
    // By default the directory follows the data. The 12-byte ramp puts it at 20 in classic files
    // and 28 in BigTIFF, which is what the baseline test expects.
    const uint64_t directory = directoryOffset >= 0 ? uint64_t(directoryOffset) : start + data.size();
    Put(file, directory, OffsetSize());
    file.insert(file.end(), data.begin(), data.end());
    // Pads with zeros up to the directory; the resize after it cuts any data that would run into
    // the directory.
    file.resize(std::max<size_t>(file.size(), directory), 0);
    file.resize(directory);
    Bytes extra;
    const size_t countSize = bigTiff ? 8 : 2;
    const size_t entrySize = 4 + 2 * OffsetSize();
    // Out-of-line values start after the count, the entries and the next pointer. For example, six
    // classic entries at 20 give 20 + 2 + 72 + 4 = 98.
    const uint64_t extraStart = directory + countSize + entrySize * fields.size() + OffsetSize();
    Put(file, fields.size(), countSize);
    for (const Field& field : fields) {
      const Bytes values = Values(field);
      // An explicit count wins; otherwise rationals count pairs and every other type counts
      // values.
      const uint64_t count = field.count != 0 ? field.count : field.type == kRational ? field.values.size() / 2 : field.values.size();
      Put(file, field.tag, 2);
      Put(file, field.type, 2);
      Put(file, count, OffsetSize());
      // Values that fit the value field are stored there, left-justified and zero-padded. Two
      // SHORTs fit a classic entry, but three SHORTs (6 bytes) fit only BigTIFF's 8-byte field.
      if (values.size() <= OffsetSize()) {
        Bytes inlined = values;
        inlined.resize(OffsetSize(), 0);
        file.insert(file.end(), inlined.begin(), inlined.end());
      } else {
        // The offset points into the block that follows the next-directory pointer, where the
        // values are appended in entry order.
        Put(file, extraStart + extra.size(), OffsetSize());
        extra.insert(extra.end(), values.begin(), values.end());
      }
    }
    Put(file, nextDirectory, OffsetSize());
    file.insert(file.end(), extra.begin(), extra.end());
    return file;
  }
};

// An 8-bit image of `width` x `height` with the given pixel data in one strip, plus `more`.
TiffFile GrayFile(uint32_t width, uint32_t height, Bytes pixels, std::vector<Field> more = {}) {
  TiffFile tiff;
  tiff.data = std::move(pixels);
  // Width, height, 8 bits, BlackIsZero, one strip offset and its byte count. With no compression
  // or rows-per-strip tag, the reader takes the data as one uncompressed strip, which two tests
  // check.
  tiff.fields = {Short(256, {width}), Short(257, {height}), Short(258, {8}), Short(262, {1}),
                 Long(273, {TiffFile::kDataStart}), Long(279, {uint32_t(tiff.data.size())})};
  tiff.fields.insert(tiff.fields.end(), more.begin(), more.end());
  return tiff;
}

// Replaces the first entry with the same tag and otherwise appends, so the directory may end up
// out of tag order; SortsEntriesAndReadsInlineValuesInFileOrder checks that the reader copes.
void SetField(TiffFile& tiff, Field field) {
  for (Field& existing : tiff.fields) {
    if (existing.tag == field.tag) {
      existing = std::move(field);
      return;
    }
  }
  tiff.fields.push_back(std::move(field));
}

// The same file as BigTIFF: the header is 8 bytes longer and the data moves with it; the
// strip offsets and byte counts become LONG8 values.
TiffFile AsBigTiff(TiffFile tiff) {
  tiff.bigTiff = true;
  for (Field& field : tiff.fields) {
    if (field.tag == 273 || field.tag == 324) {
      // Strip offsets (273) and tile offsets (324) move by the 8 extra header bytes, so 8 becomes
      // 16; byte counts keep their values and only change type.
      for (uint64_t& offset : field.values) offset += TiffFile::kBigDataStart - TiffFile::kDataStart;
    }
    if (field.tag == 273 || field.tag == 279 || field.tag == 324 || field.tag == 325) field.type = kLong8;
  }
  return tiff;
}

std::unique_ptr<TTIFFGraphic> Load(const Bytes& file) { return testing::LoadBytes<TTIFFGraphic>(file); }

// Takes byte 3 of each 4-byte pixel, so it is meaningful only for pf32bit bitmaps.
Bytes OurAlpha(const TBitmap& bitmap) {
  Bytes alpha;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* line = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) alpha.push_back(line[4 * x + 3]);
  }
  return alpha;
}

// Returns the text of an E thrown by loading. Other exception types propagate, and a load that
// succeeds gives a string that matches no expected message.
template <class E>
std::string MessageOf(const Bytes& file) {
  try {
    Load(file);
  } catch (const E& e) {
    return e.what();
  }
  return "(no exception)";
}

// The reader's exact messages, compared in full by the failure tests.
const std::string kInvalidImage = "Cannot load image. Invalid or unexpected TIF/TIFF image format.";
const std::string kInvalidColor = "Invalid color format in TIF/TIFF file.";
const std::string kNotSupported = "Cannot load image. The compression scheme is not supported for TIF/TIFF files.";

// ---- Files made by other encoders ----

struct FixtureCase {
  const char* file;
  TPixelFormat format;
  TPixelScheme scheme;
  TCompressionKind compression;
  // Each channel may differ by up to this much from ImageMagick's value.
  int tolerance;  // lossy data and colour models computed differently allow a little
  // The picture ImageMagick decodes instead of the file, where its reading of the file is
  // not the one to match.
  const char* reference = nullptr;
};

class TiffFixture : public testing::ImageMagickTest<FixtureCase> {};

TEST_P(TiffFixture, DecodesAsLibtiffDoes) {
  const FixtureCase& c = GetParam();
  const auto tiff = testing::LoadDataFile<TTIFFGraphic>(std::string("tiff/") + c.file);
  // Every fixture in this list is 37 x 23.
  EXPECT_EQ(tiff->Width(), 37);
  EXPECT_EQ(tiff->Height(), 23);
  EXPECT_EQ(tiff->PixelFormat(), c.format);
  EXPECT_EQ(tiff->Properties.Scheme, c.scheme);
  EXPECT_EQ(tiff->Properties.CompressionKind, c.compression);
  // ImageMagick decodes through libtiff.
  const std::string reference = testing::DataFile(std::string("tiff/") + (c.reference ? c.reference : c.file));
  const Bytes theirs = testing::ImageMagickPixels(reference, "RGB");
  EXPECT_TRUE(SamePixels(OurRgb(*tiff), theirs, 37, {.channels = 3, .tolerance = c.tolerance}));
}

// Each case states the pixel format, colour scheme and compression the reader must report besides
// matching the pixels.
INSTANTIATE_TEST_SUITE_P(
    Files, TiffFixture,
    ::testing::Values(FixtureCase{"rgb8_none.tif", pf24bit, psRGB, ckNone, 0},
                      FixtureCase{"rgb8_lzw.tif", pf24bit, psRGB, ckLZW, 0},
                      FixtureCase{"rgb8_lzw_predictor.tif", pf24bit, psRGB, ckLZW, 0},
                      FixtureCase{"rgb8_deflate.tif", pf24bit, psRGB, ckDeflate, 0},
                      FixtureCase{"rgb8_packbits.tif", pf24bit, psRGB, ckPackBits, 0},
                      FixtureCase{"rgb8_jpeg_rgb.tif", pf24bit, psRGB, ckJpeg, 1},
                      FixtureCase{"rgb8_jpeg_ycbcr.tif", pf24bit, psYCbCr, ckJpeg, 1},
                      // FillOrder 2 reverses no byte of JPEG data.
                      FixtureCase{"rgb8_jpeg_fill_order2.tif", pf24bit, psYCbCr, ckJpeg, 1},
                      FixtureCase{"rgb8_planar_lzw.tif", pf24bit, psRGB, ckLZW, 0},
                      FixtureCase{"rgb8_tiled_deflate.tif", pf24bit, psRGB, ckDeflate, 0},
                      FixtureCase{"rgb16_big_endian.tif", pf24bit, psRGB, ckNone, 0},
                      FixtureCase{"rgb16_little_endian_lzw.tif", pf24bit, psRGB, ckLZW, 0},
                      FixtureCase{"gray8.tif", pf8bit, psGray, ckNone, 0},
                      FixtureCase{"gray12_lzw.tif", pf8bit, psGray, ckLZW, 1},
                      FixtureCase{"rgb12.tif", pf24bit, psRGB, ckNone, 1},
                      FixtureCase{"rgb32_big_endian_lzw_predictor.tif", pf24bit, psRGB, ckLZW, 1},
                      FixtureCase{"rgb_float32.tif", pf24bit, psRGB, ckNone, 1},
                      FixtureCase{"rgb_float32_lzw_predictor3.tif", pf24bit, psRGB, ckLZW, 1},
                      FixtureCase{"gray_float32_big_endian_deflate_predictor3.tif", pf8bit, psGray, ckDeflate, 1},
                      FixtureCase{"gray8_jpeg.tif", pf8bit, psGray, ckJpeg, 1},
                      FixtureCase{"gray16_big_endian_deflate.tif", pf8bit, psGray, ckDeflate, 0},
                      FixtureCase{"gray4.tif", pf4bit, psGray, ckNone, 0},
                      FixtureCase{"gray2.tif", pf4bit, psGray, ckNone, 0},
                      FixtureCase{"gray8_min_is_white.tif", pf8bit, psGray, ckNone, 0},
                      FixtureCase{"gray_alpha.tif", pf8bit, psGray, ckNone, 0},
                      FixtureCase{"bilevel.tif", pf1bit, psGray, ckNone, 0},
                      FixtureCase{"bilevel_min_is_white.tif", pf1bit, psGray, ckNone, 0},
                      FixtureCase{"bilevel_fill_order2.tif", pf1bit, psGray, ckNone, 0},
                      FixtureCase{"bilevel_g3_1d.tif", pf1bit, psGray, ckFaxGroup3, 0},
                      FixtureCase{"bilevel_g3_1d_fill_order2.tif", pf1bit, psGray, ckFaxGroup3, 0},
                      FixtureCase{"bilevel_g3_2d.tif", pf1bit, psGray, ckFaxGroup3, 0},
                      FixtureCase{"bilevel_g4.tif", pf1bit, psGray, ckFaxGroup4, 0},
                      FixtureCase{"palette8.tif", pf8bit, psIndexed, ckNone, 0},
                      FixtureCase{"palette4.tif", pf4bit, psIndexed, ckPackBits, 0},
                      FixtureCase{"rgba_unassociated.tif", pf32bit, psRGBAlpha, ckLZW, 0},
                      FixtureCase{"cmyk8.tif", pf24bit, psCMYK, ckNone, 1},
                      FixtureCase{"cmyk8_lzw_predictor.tif", pf24bit, psCMYK, ckLZW, 1},
                      FixtureCase{"cmyk8_jpeg.tif", pf24bit, psCMYK, ckJpeg, 1},
                      // ImageMagick's L*a*b* is relative to D65, and its files say so in their
                      // WhitePoint. It scales a* and b* a little off the TIFF encoding (negative
                      // 8-bit values one step away, 257 to the unit in 16 bits, not 256).
                      FixtureCase{"cielab8.tif", pf24bit, psCIELab, ckNone, 2},
                      FixtureCase{"cielab16_big_endian.tif", pf24bit, psCIELab, ckNone, 4},
                      // LittleCMS's L*a*b* relative to D50, without a WhitePoint (which
                      // ImageMagick would read as D65): LittleCMS's own decoding of it.
                      FixtureCase{"cielab8_d50.tif", pf24bit, psCIELab, ckNone, 1, "cielab8_d50_reference.png"},
                      FixtureCase{"rgb8_none_bigtiff.tif", pf24bit, psRGB, ckNone, 0},
                      FixtureCase{"rgb8_lzw_bigtiff.tif", pf24bit, psRGB, ckLZW, 0},
                      FixtureCase{"rgb8_lzw_predictor_big_endian_bigtiff.tif", pf24bit, psRGB, ckLZW, 0},
                      FixtureCase{"rgb8_tiled_deflate_bigtiff.tif", pf24bit, psRGB, ckDeflate, 0}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
      std::string name = info.param.file;
      // The test name is the file name up to its first dot.
      name = name.substr(0, name.find('.'));
      return name;
    });

// Alpha, associated or not, is kept; associated alpha has the colours divided by their
// alpha, as ImageMagick does.
TEST(TiffReader, AlphaIsKeptAndAssociatedAlphaDividedOut) {
  if (!testing::HaveProgram("convert")) GTEST_SKIP() << "convert is not installed";
  for (const char* file : {"tiff/rgba_associated.tif", "tiff/rgba_unassociated.tif"}) {
    SCOPED_TRACE(file);
    const auto tiff = testing::LoadDataFile<TTIFFGraphic>(file);
    ASSERT_EQ(tiff->PixelFormat(), pf32bit);
    EXPECT_EQ(tiff->Properties.Scheme, psRGBAlpha);
    EXPECT_EQ(tiff->AlphaFormat(), afDefined);
    const Bytes rgba = testing::ImageMagickRgba(testing::DataFile(file));
    const Bytes ours = OurRgb(*tiff);
    const Bytes alpha = OurAlpha(*tiff);
    // ImageMagick gives 4 bytes per pixel against one alpha byte per pixel from the reader.
    ASSERT_EQ(rgba.size(), alpha.size() * 4);
    size_t partial = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
      ASSERT_EQ(alpha[i], rgba[4 * i + 3]) << "pixel " << i;
      if (alpha[i] > 0 && alpha[i] < 255) ++partial;
      for (size_t c = 0; c < 3; ++c) {
        // Colours may differ by 1, which allows for rounding in the division by alpha.
        ASSERT_NEAR(ours[3 * i + c], rgba[4 * i + c], 1) << "pixel " << i << " channel " << c;
      }
    }
    // More than half the pixels must be partly transparent, otherwise the division by alpha would
    // hardly be tested.
    EXPECT_GT(partial, alpha.size() / 2) << "the fixture shows partial alpha";
  }
}

// ---- Files built by hand ----

// A 4 x 3 image whose pixel (x, y) is 10 * y + x.
Bytes RampPixels() { return {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}; }

// Copies Width bytes per row, one byte per pixel, which fits the pf8bit images this is used on.
Bytes Indices(const TBitmap& bitmap) {
  Bytes out;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* line = bitmap.ScanLine(y);
    out.insert(out.end(), line, line + bitmap.Width());
  }
  return out;
}

TEST(TiffReader, ReadsTheBaselineLayoutsOfBothByteOrdersClassicAndBig) {
  for (bool bigTiff : {false, true}) {
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "BigTIFF " << bigTiff << ", big-endian " << bigEndian);
      TiffFile tiff = GrayFile(4, 3, RampPixels());
      if (bigTiff) tiff = AsBigTiff(tiff);
      tiff.bigEndian = bigEndian;
      const auto loaded = Load(tiff.Build());
      EXPECT_EQ(loaded->PixelFormat(), pf8bit);
      EXPECT_EQ(Indices(*loaded), RampPixels());
      EXPECT_EQ(loaded->Properties.FormatVersion, bigTiff ? 43u : 42u);
      // The default directory follows the 12 data bytes after a header of 8 or 16 bytes.
      EXPECT_EQ(loaded->Properties.FirstDirectoryOffset, (bigTiff ? 16u : 8u) + 12u);
      EXPECT_EQ(loaded->Properties.Flags.contains(ifBigEndian), bigEndian);
      EXPECT_EQ(loaded->Properties.CompressionKind, ckNone) << "no compression tag: uncompressed";
    }
  }
}

TEST(TiffReader, RowsPerStripAbsentOrAllOnesMeansOneStrip) {
  // Either an absent tag or 0xFFFFFFFF must give a single strip covering all 3 rows.
  for (const std::vector<Field>& rowsPerStrip : {std::vector<Field>{}, std::vector<Field>{Long(278, {0xFFFFFFFF})}}) {
    const auto loaded = Load(GrayFile(4, 3, RampPixels(), rowsPerStrip).Build());
    EXPECT_EQ(loaded->Properties.StripRows, TCardinalArray{3});
    EXPECT_EQ(Indices(*loaded), RampPixels());
  }
}

// Strips of 2 rows each: the strip list is longer than the rows-per-strip list, and the last
// strip holds fewer rows than it says.
TEST(TiffReader, StripsTakeTheLastRowsPerStripAndStopAtTheImageHeight) {
  TiffFile tiff;
  // Two strips of 8 bytes each. The second holds row 2 and a fourth row of 99s, which lies past
  // the height and must not appear.
  tiff.data = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 99, 99, 99, 99};
  tiff.fields = {Short(256, {4}), Short(257, {3}), Short(258, {8}), Short(262, {1}), Short(278, {2}),
                 Long(273, {8, 16}), Long(279, {8, 8})};
  const auto loaded = Load(tiff.Build());
  EXPECT_EQ(loaded->Properties.StripTotal, 2u);
  EXPECT_EQ(Indices(*loaded), RampPixels());
}

// Entries out of tag order are sorted; two SHORTs inline in a big-endian file keep their order,
// and so do three SHORTs and two LONGs in the 8-byte value field of a BigTIFF entry.
TEST(TiffReader, SortsEntriesAndReadsInlineValuesInFileOrder) {
  for (bool bigTiff : {false, true}) {
    SCOPED_TRACE(bigTiff ? "BigTIFF" : "classic");
    TiffFile tiff;
    tiff.bigEndian = true;
    tiff.data = Bytes(4 * 2 * 3, 128);
    // Tags listed out of order. Three SHORT bit counts (6 bytes) and two LONGs under an unknown
    // tag (8 bytes) are stored out of line in classic files and inline in BigTIFF.
    tiff.fields = {Short(530, {2, 1}), Short(262, {6}), Short(256, {4}), Short(257, {2}), Short(258, {8, 8, 8}),
                   Short(277, {3}), Long(273, {8}), Long(279, {24}), Long(65000, {299, 587})};
    if (bigTiff) tiff = AsBigTiff(tiff);
    const auto loaded = std::make_unique<TTIFFGraphic>();
    TMemoryStream stream(tiff.Build());
    // Reads directory 0 without decoding pixels, so the entries and values can be inspected
    // directly.
    ASSERT_TRUE(loaded->ReadProperties(stream, 0));
    EXPECT_TRUE(std::is_sorted(loaded->DirEntries.begin(), loaded->DirEntries.end(),
                               [](const TTiffDirEntry& a, const TTiffDirEntry& b) { return a.EntryTag < b.EntryTag; }));
    EXPECT_EQ(loaded->Properties.ChromaSubsampling, (TByteArray{2, 1}));
    EXPECT_EQ(loaded->Properties.Scheme, psYCbCr);
    EXPECT_EQ(loaded->ReadValue(256, 0), 4u);
    EXPECT_EQ(loaded->ReadValue(999, 77), 77u) << "missing tag: the default";
    TCardinalArray bits, longs;
    loaded->DirEntries.ReadNumberList(stream, 258, bits);
    loaded->DirEntries.ReadNumberList(stream, 65000, longs);
    EXPECT_EQ(bits, (TCardinalArray{8, 8, 8}));
    EXPECT_EQ(longs, (TCardinalArray{299, 587}));
    EXPECT_EQ(loaded->DirEntries.Find(258)->ValuesInline(), bigTiff);
  }
}

TEST(TiffReader, OneBitMinIsWhiteRunsFromWhiteToBlack) {
  // 0x0F holds four 0 pixels then four 1 pixels; with photometric 0, index 0 must be white and 1
  // black, and the bits stay as stored.
  TiffFile tiff = GrayFile(8, 1, {0x0F});
  SetField(tiff, Short(258, {1}));
  SetField(tiff, Short(262, {0}));
  const auto loaded = Load(tiff.Build());
  ASSERT_EQ(loaded->PixelFormat(), pf1bit);
  ASSERT_EQ(loaded->Palette().size(), 2u);
  EXPECT_EQ(loaded->Palette()[0], (TPaletteEntry{255, 255, 255, 0}));
  EXPECT_EQ(loaded->Palette()[1], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(loaded->ScanLine(0)[0], 0x0F);
}

// The image offsets count from where the stream stood when loading began (an EPS preview).
TEST(TiffReader, OffsetsCountFromTheStartingPosition) {
  // The TIFF follows 100 filler bytes, and the stream starts at 100; CanReadStream must leave the
  // position unchanged.
  Bytes file(100, 0xEE);
  const Bytes tiff = GrayFile(4, 3, RampPixels()).Build();
  file.insert(file.end(), tiff.begin(), tiff.end());
  TMemoryStream stream(file);
  stream.SetPosition(100);
  EXPECT_TRUE(TTIFFGraphic::CanReadStream(stream));
  EXPECT_EQ(stream.Position(), 100);
  TTIFFGraphic loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(Indices(loaded), RampPixels());
}

TEST(TiffReader, SignatureTest) {
  const Bytes good = GrayFile(4, 3, RampPixels()).Build();
  Bytes wrongVersion = good;
  wrongVersion[2] = 43;
  Bytes farDirectory = good;
  farDirectory[4] = 0xFF, farDirectory[5] = 0xFF;
  const struct {
    Bytes file;
    bool readable;
  } cases[] = {{good, true}, {wrongVersion, false}, {farDirectory, false}, {Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}, false},
               {Bytes{'X', 'X', 42, 0, 8, 0, 0, 0, 0}, false}};
  for (const auto& c : cases) {
    TMemoryStream stream(c.file);
    EXPECT_EQ(TTIFFGraphic::CanReadStream(stream), c.readable);
    EXPECT_EQ(stream.Position(), 0);
  }
}

// PackBits strips; a 4 x 3 image.
Bytes PackedRamp() { return {3, 0, 1, 2, 3, 3, 10, 11, 12, 13, 3, 20, 21, 22, 23}; }

TEST(TiffReader, DecodesTilesWithTheStripDecoders) {
  // Tiles of 16 x 16 over a 20 x 17 image: 2 x 2 tiles, each packed as rows of 16 equal bytes.
  TiffFile tiff;
  std::vector<uint64_t> offsets, counts;
  for (uint32_t tile = 0; tile < 4; ++tile) {
    offsets.push_back(TiffFile::kDataStart + uint32_t(tiff.data.size()));
    // Each tile row is one run packet: header 0x100 - 15 (241, that is -15) repeats the next byte
    // 16 times, and the byte is tile * 16 + row.
    for (int row = 0; row < 16; ++row) tiff.data.insert(tiff.data.end(), {uint8_t(0x100 - 15), uint8_t(tile * 16 + row)});
    counts.push_back(32);
  }
  tiff.fields = {Short(256, {20}), Short(257, {17}), Short(258, {8}), Short(259, {32773}), Short(262, {1}),
                 Short(322, {16}), Short(323, {16}), Long(324, offsets), Long(325, counts)};
  const auto loaded = Load(tiff.Build());
  EXPECT_TRUE(loaded->Properties.Flags.contains(ifTiled));
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 20; ++x) {
      // Tiles are numbered row by row, two across. The right and bottom tiles run past the 20 x 17
      // image and are clipped.
      const int tile = (y / 16) * 2 + x / 16;
      ASSERT_EQ(loaded->ScanLine(y)[x], tile * 16 + y % 16) << x << ", " << y;
    }
  }
}

TEST(TiffReader, DecodesThunderScanRows) {
  // Row 0: raw 5, then a run of 3; row 1: raw 1, two 3-bit deltas of +1, raw 9.
  TiffFile tiff = GrayFile(4, 2, {0xC5, 0x03, 0xC1, 0x80 | 1 << 3 | 1, 0xC9}, {Short(259, {32809})});
  // Four bits per sample give pf4bit with two pixels per byte, the first in the high nibble.
  SetField(tiff, Short(258, {4}));
  const auto loaded = Load(tiff.Build());
  ASSERT_EQ(loaded->PixelFormat(), pf4bit);
  EXPECT_EQ(loaded->ScanLine(0)[0], 0x55);
  EXPECT_EQ(loaded->ScanLine(0)[1], 0x55);
  EXPECT_EQ(loaded->ScanLine(1)[0], 0x12);
  EXPECT_EQ(loaded->ScanLine(1)[1], 0x39);
}

// Modified Huffman rows, byte-aligned, no end-of-line codes: white 3, black 2, white 3; then
// white 0, black 8. libtiff (through ImageMagick) decodes the same file for comparison.
TEST(TiffReader, DecodesModifiedHuffmanRowsAsLibtiffDoes) {
  // Compression 2 with photometric 0 makes 1 bits black, so row 0 reads 00011000 = 0x18 and row 1
  // is all black, 0xFF.
  TiffFile tiff = GrayFile(8, 2, {0x8E, 0x00, 0x35, 0x14}, {Short(259, {2})});
  SetField(tiff, Short(258, {1}));
  SetField(tiff, Short(262, {0}));
  const Bytes file = tiff.Build();
  const auto loaded = Load(file);
  EXPECT_EQ(loaded->ScanLine(0)[0], 0x18);
  EXPECT_EQ(loaded->ScanLine(1)[0], 0xFF);
  // Without convert, only the hand-worked bytes above are checked.
  if (!testing::HaveProgram("convert")) return;
  testing::ScratchDir dir;
  testing::WriteFileBytes(dir.File("mh.tif"), file);
  EXPECT_TRUE(SamePixels(OurRgb(*loaded), testing::ImageMagickPixels(dir.File("mh.tif"), "RGB"), 8, {.channels = 3}));
}

// ---- Failures: each message from one small file ----

struct FailureCase {
  const char* name;
  std::function<void(TiffFile&)> damage;
  // Refers to one of the message constants above, which outlive the cases.
  const std::string& message;
};

class TiffFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TiffFailure, RaisesItsMessageAndLeavesTheReaderEmpty) {
  // The base file is valid: the ramp packed with PackBits. Each case breaks one thing in it.
  TiffFile tiff = GrayFile(4, 3, PackedRamp(), {Short(259, {32773})});
  GetParam().damage(tiff);
  TTIFFGraphic reader;
  TMemoryStream stream(tiff.Build());
  try {
    reader.LoadFromStream(stream);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), GetParam().message);
  }
  // A failed load must leave no picture behind.
  EXPECT_TRUE(reader.Empty());
}

// Notable limits: a palette needs 3 * 256 map entries, so 300 is too short; HugeStripOffsetCount
// claims 2^30 LONGs but stores two; FieldTypeAboveTen puts type 16 in a classic file; HugeTiles
// asks for 2^20 x 2^20 tiles.
const FailureCase kFailures[] = {
    {"ZeroWidth", [](TiffFile& t) { SetField(t, Short(256, {0})); }, kInvalidImage},
    {"NoHeight", [](TiffFile& t) { std::erase_if(t.fields, [](const Field& f) { return f.tag == 257; }); }, kInvalidImage},
    {"OldJpeg", [](TiffFile& t) { SetField(t, Short(259, {6})); }, kNotSupported},
    {"UnknownCompression", [](TiffFile& t) { SetField(t, Short(259, {12345})); }, kNotSupported},
    {"TwentyFourBits", [](TiffFile& t) { SetField(t, Short(258, {24})); }, kInvalidColor},
    {"HalfFloats", [](TiffFile& t) { SetField(t, Short(258, {16})), SetField(t, Short(339, {3})); }, kInvalidColor},
    {"FloatPredictorOnIntegers", [](TiffFile& t) { SetField(t, Short(259, {5})), SetField(t, Short(317, {3})); },
     kInvalidColor},
    {"FourBitRgb", [](TiffFile& t) { SetField(t, Short(258, {4, 4, 4})), SetField(t, Short(277, {3})), SetField(t, Short(262, {2})); }, kInvalidColor},
    {"SixteenBitPalette",
     [](TiffFile& t) {
       SetField(t, Short(258, {16})), SetField(t, Short(262, {3}));
       // A complete 16-bit map of 3 * 65536 entries still fails, so the refusal comes from the
       // 16-bit depth, not from the map's length.
       SetField(t, Short(320, std::vector<uint64_t>(3 * 65536, 0)));
     },
     kInvalidColor},
    {"PaletteWithoutColorMap", [](TiffFile& t) { SetField(t, Short(262, {3})); }, kInvalidColor},
    {"ColorMapTooShort", [](TiffFile& t) { SetField(t, Short(262, {3})), SetField(t, Short(320, std::vector<uint64_t>(300, 0))); }, kInvalidColor},
    {"MoreExtraSamplesThanSamples", [](TiffFile& t) { SetField(t, Short(338, {2})); }, kInvalidColor},
    {"UnknownPhotometric", [](TiffFile& t) { SetField(t, Short(262, {32844})); }, kInvalidColor},
    {"ByteCountsShorterThanOffsets",
     [](TiffFile& t) { SetField(t, Short(278, {1})), SetField(t, Long(273, {8, 12, 13})), SetField(t, Long(279, {5})); },
     kInvalidImage},
    {"NoByteCounts", [](TiffFile& t) { std::erase_if(t.fields, [](const Field& f) { return f.tag == 279; }); }, kInvalidImage},
    // Without strips there is no picture: better the error than a blank that looks loaded.
    {"NoStripOffsets", [](TiffFile& t) { std::erase_if(t.fields, [](const Field& f) { return f.tag == 273; }); }, kInvalidImage},
    {"NoStripOffsetsUncompressed",
     [](TiffFile& t) { std::erase_if(t.fields, [](const Field& f) { return f.tag == 273; }), SetField(t, Short(259, {1})); },
     kInvalidImage},
    {"EmptyStripOffsets", [](TiffFile& t) { SetField(t, Long(273, {})), SetField(t, Long(279, {})); }, kInvalidImage},
    {"TilesWithoutOffsets", [](TiffFile& t) { SetField(t, Short(322, {16})), SetField(t, Short(323, {16})); }, kInvalidImage},
    {"HugeStripOffsetCount", [](TiffFile& t) { SetField(t, Field{273, kLong, {8, 8}, 0x40000000}); }, kInvalidImage},
    {"FieldTypeAboveTen", [](TiffFile& t) { SetField(t, Field{258, 16, {8}}); }, kInvalidImage},
    {"HugeTiles", [](TiffFile& t) { SetField(t, Long(322, {1u << 20})), SetField(t, Long(323, {1u << 20})); }, kInvalidImage},
};

INSTANTIATE_TEST_SUITE_P(Files, TiffFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(TiffReader, WrongVersionsAndMissingDirectoriesAreRefused) {
  const Bytes good = GrayFile(4, 3, RampPixels()).Build();
  Bytes version43 = good;
  version43[2] = 43;
  Bytes directoryOutside = good;
  // Byte 6 adds 0x100000 to the directory offset, far past the file's end.
  directoryOutside[6] = 0x10;
  Bytes notTiff = good;
  notTiff[0] = notTiff[1] = 'X';
  for (const Bytes& file : {version43, directoryOutside, notTiff}) EXPECT_EQ(MessageOf<EInvalidGraphic>(file), kInvalidImage);
}

TEST(TiffReader, AHeaderCutShortIsAStreamReadError) {
  // Three bytes end inside the header, which is a read error and not an invalid-image error.
  EXPECT_EQ(MessageOf<EReadError>(Bytes{'I', 'I', 42}), "Stream read error");
}

// ---- Hostile and damaged files that still hold a picture ----

TEST(TiffReader, StripsBeyondTheEndOfTheFileReadAsZeros) {
  // Uncompressed, PackBits, LZW (5) and Deflate (8). In each, the last strip claims an offset near
  // 2^31 and 0xFFFFFFFF bytes.
  for (uint16_t compression : {1, 32773, 5, 8}) {
    TiffFile tiff = GrayFile(4, 3, RampPixels(), {Short(259, {compression}), Short(278, {1})});
    SetField(tiff, Long(273, {8, 12, 0x7FFFFFF0}));
    SetField(tiff, Long(279, {4, 4, 0xFFFFFFFF}));
    if (compression == 32773) {
      tiff.data = {3, 0, 1, 2, 3, 3, 10, 11, 12, 13};
      // PackBits rows take 5 bytes each, so the second strip starts at 13.
      SetField(tiff, Long(273, {8, 13, 0x7FFFFFF0}));
      SetField(tiff, Long(279, {5, 5, 0xFFFFFFFF}));
    }
    if (compression == 5 || compression == 8) {
      // For LZW and Deflate every strip lies outside the file, so the whole image must read as
      // zeros.
      SetField(tiff, Long(273, {0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFF0}));
    }
    const auto loaded = Load(tiff.Build());
    const Bytes expected = compression == 5 || compression == 8
                               ? Bytes(12, 0)
                               : Bytes{0, 1, 2, 3, 10, 11, 12, 13, 0, 0, 0, 0};
    EXPECT_EQ(Indices(*loaded), expected) << "compression " << compression;
  }
}

TEST(TiffReader, AStripCutShortByTheEndOfTheFileIsCompletedWithZeros) {
  TiffFile tiff = GrayFile(4, 3, RampPixels());
  Bytes file = tiff.Build();
  // The directory sits after the data: put it first and cut the data after 6 bytes.
  tiff.directoryOffset = 8;
  tiff.data.clear();
  // The directory ends at 86, the builder's zero padding reaches 200, and only 6 of the strip's 12
  // bytes follow.
  SetField(tiff, Long(273, {200}));
  file = tiff.Build();
  const size_t dataStart = 200;
  file.resize(dataStart);
  file.insert(file.end(), {0, 1, 2, 3, 10, 11});
  const auto loaded = Load(file);
  EXPECT_EQ(Indices(*loaded), (Bytes{0, 1, 2, 3, 10, 11, 0, 0, 0, 0, 0, 0}));
}

TEST(TiffReader, FewerStripsThanTheImageNeedsLeaveTheRestEmpty) {
  TiffFile tiff = GrayFile(4, 3, RampPixels(), {Short(278, {1})});
  // RowsPerStrip 1 with one strip covers row 0 only; rows 1 and 2 have no strip.
  SetField(tiff, Long(273, {8}));
  SetField(tiff, Long(279, {4}));
  const auto loaded = Load(tiff.Build());
  EXPECT_EQ(Indices(*loaded), (Bytes{0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TiffReader, DirectoryChainsThatLoopEndWithoutADirectory) {
  TiffFile tiff = GrayFile(4, 3, RampPixels());
  // The next pointer leads back to this same directory, making the chain a loop.
  tiff.nextDirectory = TiffFile::kDataStart + uint32_t(tiff.data.size());  // itself
  const Bytes file = tiff.Build();
  TTIFFGraphic reader;
  TMemoryStream stream(file);
  // Index 1 would need a second directory, and the loop must not provide one; ImageCount also
  // counts the looping directory only once.
  EXPECT_FALSE(reader.ReadProperties(stream, 1));
  EXPECT_FALSE(reader.ReadProperties(stream, 0xFFFFFFFF));
  EXPECT_TRUE(reader.ReadProperties(stream, 0));
  EXPECT_EQ(Indices(*Load(file)), RampPixels());
  stream.SetPosition(0);
  EXPECT_EQ(reader.ImageCount(stream), 1u);
}

// Floats show 0..1: below 0 and not-a-number black, 1 and above white; in between they take
// the 16-bit path (0.25 is 16384, which is 63 in 8 bits as every 16-bit sample is brought down).
TEST(TiffReader, FloatSamplesAreClampedToZeroToOne) {
  Bytes data;
  // Floats are stored as little-endian IEEE bytes, matching the classic file's byte order.
  for (float value : {-0.5f, 0.0f, 0.25f, 1.0f, 2.0f, std::nanf("")}) {
    const auto word = std::bit_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) data.push_back(uint8_t(word >> shift));
  }
  TiffFile tiff = GrayFile(6, 1, data, {Short(339, {3})});
  SetField(tiff, Short(258, {32}));
  EXPECT_EQ(Indices(*Load(tiff.Build())), (Bytes{0, 0, 63, 255, 255, 0}));
}

// Each directory of the chain is a page of its own, with its own size and compression.
TEST(TiffReader, LoadsEveryPageOfAMultiPageFile) {
  if (!testing::HaveProgram("convert")) GTEST_SKIP() << "convert is not installed";
  const std::string file = testing::DataFile("tiff/pages3.tif");
  TTIFFGraphic reader;
  TMemoryStream stream(testing::ReadFileBytes(file));
  // ImageCount walks the chain and puts the stream back at 0.
  ASSERT_EQ(reader.ImageCount(stream), 3u);
  EXPECT_EQ(stream.Position(), 0);
  for (uint32_t page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    reader.ImageIndex = page;
    reader.LoadFromFile(file);
    EXPECT_EQ(OurRgb(reader), testing::ImageMagickPixels(file + "[" + std::to_string(page) + "]", "RGB"));
  }
  reader.ImageIndex = 3;
  try {
    reader.LoadFromFile(file);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& e) {
    // Index 3 is the fourth page of three; the message counts from 1.
    EXPECT_STREQ(e.what(), "Cannot load image. The TIF/TIFF file holds no image number 4.");
  }
  EXPECT_TRUE(reader.Empty());
}

// ---- BigTIFF ----

// tiffcp -8 rewrites a classic file as BigTIFF: the pictures must not change.
TEST(TiffReader, BigTiffFilesDecodeAsTheirClassicSources) {
  const struct {
    const char* big;
    const char* classic;
  } cases[] = {{"rgb8_none_bigtiff.tif", "rgb8_none.tif"},
               {"rgb8_lzw_bigtiff.tif", "rgb8_none.tif"},
               {"rgb8_lzw_predictor_big_endian_bigtiff.tif", "rgb8_lzw_predictor.tif"},
               {"rgb8_tiled_deflate_bigtiff.tif", "rgb8_tiled_deflate.tif"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.big);
    const auto big = testing::LoadDataFile<TTIFFGraphic>(std::string("tiff/") + c.big);
    const auto classic = testing::LoadDataFile<TTIFFGraphic>(std::string("tiff/") + c.classic);
    EXPECT_EQ(big->Properties.FormatVersion, 43u);
    EXPECT_EQ(OurRgb(*big), OurRgb(*classic));
  }
}

TEST(TiffReader, LoadsEveryPageOfAMultiPageBigTiff) {
  const std::string file = testing::DataFile("tiff/pages3_bigtiff.tif");
  TTIFFGraphic big, classic;
  TMemoryStream stream(testing::ReadFileBytes(file));
  ASSERT_EQ(big.ImageCount(stream), 3u);
  for (uint32_t page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    big.ImageIndex = classic.ImageIndex = page;
    big.LoadFromFile(file);
    classic.LoadFromFile(testing::DataFile("tiff/pages3.tif"));
    EXPECT_EQ(OurRgb(big), OurRgb(classic));
  }
}

// Damaged BigTIFF files made from the fixtures above: nothing is allocated or read for a
// count or an offset that the file cannot hold.
TEST(TiffReader, DamagedBigTiffFilesAreRefusedOrReadSafely) {
  // An empty expected message means the load must succeed and leave a picture.
  const std::string kAllRead;  // loads
  const struct {
    const char* file;
    bool readable;        // CanReadStream
    uint32_t imageCount;
    const std::string& message;  // of loading image 0
  } cases[] = {{"bigtiff_truncated_header.tif", false, 0, kInvalidImage},
               {"bigtiff_directory_past_end.tif", false, 0, kInvalidImage},
               {"bigtiff_directory_count_2_63.tif", true, 0, kInvalidImage},
               // The last directory's next offset leads back to the first.
               {"bigtiff_directory_loop.tif", true, 3, kAllRead},
               // The strip lies 16 bytes before the end of a 64-bit offset: nothing to read.
               {"bigtiff_strip_past_end.tif", true, 1, kAllRead}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = testing::DataFile(std::string("tiff/") + c.file);
    TMemoryStream stream(testing::ReadFileBytes(file));
    EXPECT_EQ(TTIFFGraphic::CanReadStream(stream), c.readable);
    TTIFFGraphic reader;
    EXPECT_EQ(reader.ImageCount(stream), c.imageCount);
    std::string message;
    try {
      reader.LoadFromFile(file);
    } catch (const EInvalidGraphic& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(reader.Empty(), !c.message.empty());
  }
  // The strip of this file cannot be read, so every channel of all 37 x 23 pixels is 0.
  EXPECT_EQ(OurRgb(*testing::LoadDataFile<TTIFFGraphic>("tiff/bigtiff_strip_past_end.tif")), Bytes(37 * 23 * 3, 0));
}

// Counts whose byte size passes 2^64 must not wrap round to a small list held inline.
TEST(TiffReader, BigTiffCountsAndOffsetsNeverWrapRound) {
  const struct {
    const char* name;
    std::function<void(TiffFile&)> damage;
    const std::string& message;
  } refused[] = {
      {"StripOffsetsOf2To62Long8s", [](TiffFile& t) { SetField(t, Field{273, kLong8, {16}, uint64_t{1} << 62}); }, kInvalidImage},
      {"StripOffsetsOf2To63Shorts", [](TiffFile& t) { SetField(t, Field{273, kShort, {16}, uint64_t{1} << 63}); }, kInvalidImage},
      {"WidthPast32Bits", [](TiffFile& t) { SetField(t, Long8(256, {uint64_t{1} << 32 | 4})); }, kInvalidImage},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    TiffFile tiff = AsBigTiff(GrayFile(4, 3, RampPixels()));
    c.damage(tiff);
    EXPECT_EQ(MessageOf<EInvalidGraphic>(tiff.Build()), c.message);
  }
  // Embedded after 100 bytes, a strip offset near 2^64 would wrap round to the file's start.
  TiffFile tiff = AsBigTiff(GrayFile(4, 3, RampPixels(), {Short(278, {1})}));
  // From the base of 100, UINT64_MAX - 50 wraps to 49, inside the filler and header. Row 1 must
  // read as zeros, while row 2 at 24 is data bytes 8 to 11.
  SetField(tiff, Long8(273, {16, UINT64_MAX - 50, 24}));
  SetField(tiff, Long8(279, {4, UINT64_MAX, 4}));
  Bytes file(100, 0xEE);
  const Bytes big = tiff.Build();
  file.insert(file.end(), big.begin(), big.end());
  TMemoryStream stream(file);
  stream.SetPosition(100);
  TTIFFGraphic loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(Indices(loaded), (Bytes{0, 1, 2, 3, 0, 0, 0, 0, 20, 21, 22, 23}));
}

TEST(TiffReader, BigTiffHeadersNeedOffsetSizeEightAndAZeroWord) {
  const Bytes good = AsBigTiff(GrayFile(4, 3, RampPixels())).Build();
  Bytes offsetSize4 = good;
  // Byte 4 is the offset size, which must be 8, and byte 6 starts the reserved word, which must be
  // 0.
  offsetSize4[4] = 4;
  Bytes reservedSet = good;
  reservedSet[6] = 1;
  for (const Bytes& file : {offsetSize4, reservedSet}) {
    TMemoryStream stream(file);
    EXPECT_FALSE(TTIFFGraphic::CanReadStream(stream));
    EXPECT_EQ(MessageOf<EInvalidGraphic>(file), kInvalidImage);
  }
  TMemoryStream stream(good);
  EXPECT_TRUE(TTIFFGraphic::CanReadStream(stream));
}

TEST(TiffReader, OpensThroughThePictureLoaderForEachExtension) {
  StartFormatLibrary();
  testing::ScratchDir dir;
  const Bytes file = GrayFile(4, 3, RampPixels()).Build();
  // The extensions .tif, .TIFF in capitals and .fax must all open through TTIFFGraphic.
  for (const char* name : {"a.tif", "b.TIFF", "c.fax"}) {
    testing::WriteFileBytes(dir.File(name), file);
    TPicture picture;
    picture.LoadFromFile(dir.File(name));
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TTIFFGraphic");
    EXPECT_EQ(picture.Width(), 4);
  }
  StopFormatLibrary();
}

}  // namespace
}  // namespace lumra
