/*
 * Checks the TIFF JPEG strip decoder against libtiff's decoding of real files and against files
 * whose strips or image properties are spoiled one at a time. ParseJpegTiff reads the size, strip
 * and JPEGTables fields of a little-endian file, and LoadFixture copies them into the
 * TImageProperties that the decoder reads. DecodeImage then drives the decoder as the reader does:
 * StartDecompression, one Decompress per strip with RowCursor set to that strip's first row, then
 * FinishDecompression. Failures arrive as EGraphicCompression or EInvalidGraphic, and warnings
 * reach whatever handler a WarningRecorder has installed.
 */
#include "imaging/tiff_jpeg_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/raster_errors.h"
#include "imaging/raster_formats.h"
#include "imaging/raster_strings.h"
#include "platform/exceptions.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---- The parts of a little-endian TIFF (made by tiffcp) the decoder sees ----

uint32_t Get16(const Bytes& file, size_t at) { return file.at(at) | file.at(at + 1) << 8; }
// Joins two little-endian halves, so bytes 08 00 00 00 read as 8; at() throws std::out_of_range
// past the end, so a malformed fixture fails the test instead of reading outside the file.
uint32_t Get32(const Bytes& file, size_t at) { return Get16(file, at) | Get16(file, at + 2) << 16; }

struct JpegTiff {
  int Width = 0, Height = 0, RowsPerStrip = 0, Samples = 0;
  Bytes Tables;
  std::vector<Bytes> Strips;
};

// Tag values of the first directory; SHORT and LONG arrays only (all the decoder needs).
JpegTiff ParseJpegTiff(const Bytes& file) {
  // The first directory's offset sits at byte 4 of a classic header, after the byte-order mark and
  // the version 42.
  const uint32_t directory = Get32(file, 4);
  std::map<uint32_t, std::vector<uint32_t>> values;
  Bytes tables;
  // The directory begins with a 2-byte entry count, and every entry after it is 12 bytes: tag,
  // type, count, then a value or an offset.
  for (uint32_t i = 0, count = Get16(file, directory); i < count; ++i) {
    const size_t entry = directory + 2 + 12 * i;
    const uint32_t tag = Get16(file, entry), type = Get16(file, entry + 2), n = Get32(file, entry + 4);
    const size_t size = type == 3 ? 2 : 4;
    // Values of 4 bytes or fewer are stored inside the entry at entry + 8; longer ones are at the
    // offset held there. One SHORT stays inline, while three LONG strip offsets (12 bytes) are
    // found through the offset. Type 7 counts bytes, so n is its length.
    const size_t at = (type == 7 ? n : n * size) <= 4 ? entry + 8 : Get32(file, entry + 8);
    // The JPEGTables bytes are copied for any field type; only SHORT and LONG values go on into
    // the map.
    if (tag == 347) tables.assign(file.begin() + at, file.begin() + at + n);
    if (type != 3 && type != 4) continue;
    for (uint32_t k = 0; k < n; ++k) values[tag].push_back(size == 2 ? Get16(file, at + 2 * k) : Get32(file, at + 4 * k));
  }
  // Tags 256, 257, 278 and 277 become Width, Height, RowsPerStrip and Samples, so each fixture
  // must carry all four.
  JpegTiff tiff{static_cast<int>(values[256][0]), static_cast<int>(values[257][0]),
                static_cast<int>(values[278][0]), static_cast<int>(values[277][0]), tables, {}};
  // Strip s spans its offset from tag 273 and its byte count from tag 279, taken in pairs.
  for (size_t s = 0; s < values[273].size(); ++s) {
    const auto start = file.begin() + values[273][s];
    tiff.Strips.emplace_back(start, start + values[279][s]);
  }
  return tiff;
}

// A binary PNM as its raw samples.
Bytes PnmSamples(const Bytes& file) {
  std::istringstream header(std::string(file.begin(), file.begin() + std::min<size_t>(file.size(), 64)));
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  header >> magic >> width >> height >> maxValue;
  // After maxValue, tellg stands on the single whitespace byte that ends the header, and the +1
  // skips it. For "P5 37 23 255\n", tellg is 12 and the samples start at 13.
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  return Bytes(file.begin() + start, file.end());
}

// ---- Driving the decoder as the TIFF reader does ----

struct Fixture {
  JpegTiff Tiff;
  TImageProperties Image;
  // Shrinks each strip buffer below a whole number of rows; only the FractionalRow case sets it.
  size_t StripBufferShortBy = 0;  // bytes less than whole rows in the strip buffer
};

Fixture LoadFixture(const std::string& name, TPixelScheme scheme) {
  Fixture f{ParseJpegTiff(testing::ReadFileBytes(testing::DataFile("tiff_jpeg/" + name + ".tif"))), {}};
  TImageProperties& image = f.Image;
  image.PixelWidth = f.Tiff.Width;
  image.PixelHeight = f.Tiff.Height;
  // One StripRows value serves every strip.
  image.StripRows = {static_cast<uint32_t>(f.Tiff.RowsPerStrip)};
  image.SampleCount = static_cast<uint8_t>(f.Tiff.Samples);
  image.SampleBits = 8;
  // The SeparatePlanes case changes this to 2, which the decoder refuses with
  // gesJPEGComponentCount.
  image.PlaneLayout = 1;
  image.Scheme = scheme;
  image.CompressionKind = ckJpeg;
  // The YCbCr fixture decodes with 2 x 2 factors; the Subsampling case sets {2, 1} and expects
  // gesJPEGSamplingFactors.
  if (scheme == psYCbCr) image.ChromaSubsampling = {2, 2};
  image.JpegTableData = f.Tiff.Tables;
  // Eight-bit samples give width times samples bytes per row; RowLongerThanSlot overrides this
  // with 64.
  image.LineBytes = static_cast<uint32_t>(f.Tiff.Width * f.Tiff.Samples);
  return f;
}

constexpr uint8_t kUntouched = 0xA5;

// Decodes every strip into a strip-sized buffer (filled with kUntouched first) and collects
// the image's rows; `strips` replaces the file's strips when given.
Bytes DecodeImage(Fixture& f, const std::vector<Bytes>* strips = nullptr) {
  const std::vector<Bytes>& data = strips ? *strips : f.Tiff.Strips;
  TTIFFJPEGDecoder decoder(&f.Image);
  decoder.StartDecompression();
  Bytes image;
  const size_t lineBytes = f.Image.LineBytes;
  for (size_t s = 0; s < data.size(); ++s) {
    // The decoder needs the strip's first image row. Strip s always starts at s * RowsPerStrip,
    // the last strip included.
    f.Image.RowCursor = static_cast<uint32_t>(s * f.Tiff.RowsPerStrip);
    // Every buffer holds RowsPerStrip rows even for the last, shorter strip, so the rows past the
    // image height can be checked as untouched.
    Bytes strip(lineBytes * f.Tiff.RowsPerStrip - f.StripBufferShortBy, kUntouched);
    const uint8_t* source = data[s].data();
    decoder.Decompress(source, strip.data(), static_cast<int>(data[s].size()), static_cast<int>(strip.size()));
    // Unlike the position-reporting codecs, this decoder leaves the source pointer where it was.
    EXPECT_EQ(source, data[s].data()) << "source is not moved";
    // The last strip keeps only the rows left in the image. With RowsPerStrip 16 and a height of
    // 40, the third strip starts at row 32 and keeps 8 rows.
    const size_t rows = std::min<size_t>(f.Tiff.RowsPerStrip, f.Tiff.Height - f.Image.RowCursor);
    EXPECT_TRUE(std::all_of(strip.begin() + rows * lineBytes, strip.end(), [](uint8_t b) { return b == kUntouched; }))
        << "rows past the image's end are left alone";
    image.insert(image.end(), strip.begin(), strip.begin() + rows * lineBytes);
  }
  // Reached only when no strip threw; an exception leaves the decoder unfinished.
  decoder.FinishDecompression();
  return image;
}

// Blue, green, red back to the reference's red, green, blue.
Bytes SwapRedBlue(Bytes pixels) {
  // Swaps bytes 0 and 2 of each 3-byte pixel; a partial pixel at the end stays as it is.
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

// Records the warnings of the library while alive.
class WarningRecorder {
 public:
  // SetWarningHandler returns the handler it replaces, which is kept to be put back. The lambda
  // captures this, so a recorder must stay where it was built while it is installed.
  WarningRecorder()
      : previous_(SetWarningHandler([this](const std::string& caption, const std::string& text) {
          Warnings.push_back(caption + "|" + text);
        })) {}
  // Restores the earlier handler, so warnings from later tests are not collected here.
  ~WarningRecorder() { SetWarningHandler(std::move(previous_)); }
  std::vector<std::string> Warnings;

 private:
  TWarningHandler previous_;
};

// ---- Real files ----

struct RealCase {
  const char* Name;
  TPixelScheme Scheme;
};

class TiffJpegRealFile : public ::testing::TestWithParam<RealCase> {};

// libtiff's own decoding (tiffcp -c none, then ImageMagick to PNM) is the reference. The last
// strip of each file is shorter than RowsPerStrip.
TEST_P(TiffJpegRealFile, DecodesLikeLibtiff) {
  // Made before the fixture is loaded, so every warning from loading and decoding is caught.
  WarningRecorder recorder;
  Fixture f = LoadFixture(GetParam().Name, GetParam().Scheme);
  // Three strips, the last one shorter, test the row clipping in DecodeImage.
  ASSERT_EQ(f.Tiff.Strips.size(), 3u);
  ASSERT_FALSE(f.Tiff.Tables.empty());
  Bytes decoded = DecodeImage(f);
  const Bytes reference = PnmSamples(testing::ReadFileBytes(testing::DataFile(std::string("tiff_jpeg/") + GetParam().Name + ".pnm")));
  // The decoder writes three-sample pixels as blue, green, red; gray data needs no swap.
  if (f.Tiff.Samples == 3) decoded = SwapRedBlue(decoded);
  EXPECT_EQ(decoded, reference);
  EXPECT_TRUE(recorder.Warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(Files, TiffJpegRealFile,
                         ::testing::Values(RealCase{"ycbcr", psYCbCr}, RealCase{"rgb", psRGB}, RealCase{"gray", psGray}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Strips that do not fit the image ----

// The JPEGTables field with the strip's own markers appended: a complete image.
Bytes TablesWithImage(const JpegTiff& tiff) {
  // The tables lose their trailing 2-byte end-of-image marker and the strip loses its leading
  // 2-byte start-of-image marker. Joined, they make one complete image inside the tables field,
  // which must be refused with gesJPEGBogusTableField.
  Bytes whole(tiff.Tables.begin(), tiff.Tables.end() - 2);  // without the end-of-image marker
  whole.insert(whole.end(), tiff.Strips[0].begin() + 2, tiff.Strips[0].end());  // without start of image
  return whole;
}

struct StripFault {
  const char* Name;
  std::function<void(Fixture&)> Spoil;
  const char* Message;
};

class TiffJpegStripFault : public ::testing::TestWithParam<StripFault> {};

// The message must match exactly, and any other exception type escapes the catch and fails the
// test.
TEST_P(TiffJpegStripFault, RaisesCompressionError) {
  Fixture f = LoadFixture("ycbcr", psYCbCr);
  GetParam().Spoil(f);
  try {
    DecodeImage(f);
    FAIL() << "no error";
  } catch (const EGraphicCompression& error) {
    EXPECT_STREQ(error.what(), GetParam().Message);
  }
}

// Each case changes one property so that it no longer matches the JPEG data: a width one less, 8
// rows per strip, 4 samples for 3 components, 12-bit samples, {2, 1} factors, or a buffer one byte
// short of whole rows.
INSTANTIATE_TEST_SUITE_P(
    Faults, TiffJpegStripFault,
    ::testing::Values(
        StripFault{"TablesHoldAnImage", [](Fixture& f) { f.Image.JpegTableData = TablesWithImage(f.Tiff); },
                   gesJPEGBogusTableField},
        StripFault{"WidthDiffers", [](Fixture& f) { f.Image.PixelWidth -= 1; }, gesJPEGStripSize},
        StripFault{"HeightDiffers", [](Fixture& f) { f.Image.StripRows = {8}; }, gesJPEGStripSize},
        StripFault{"ComponentCount", [](Fixture& f) { f.Image.SampleCount = 4; }, gesJPEGComponentCount},
        StripFault{"SeparatePlanes", [](Fixture& f) { f.Image.PlaneLayout = 2; }, gesJPEGComponentCount},
        StripFault{"Precision", [](Fixture& f) { f.Image.SampleBits = 12; }, gesJPEGDataPrecision},
        StripFault{"Subsampling", [](Fixture& f) { f.Image.ChromaSubsampling = {2, 1}; }, gesJPEGSamplingFactors},
        StripFault{"FractionalRow", [](Fixture& f) { f.StripBufferShortBy = 1; }, gesJPEGFractionalLine},
        // A row longer than the slot it goes to is refused before a byte is written.
        StripFault{"RowLongerThanSlot", [](Fixture& f) { f.Image.LineBytes = 64; }, gesJPEGStripSize}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TiffJpegDecoder, LibjpegErrorsCarryTheirCode) {
  Fixture f = LoadFixture("ycbcr", psYCbCr);
  std::vector<Bytes> strips = f.Tiff.Strips;
  // With byte 1 zeroed the stream lacks its leading marker, and libjpeg's failure arrives as
  // EInvalidGraphic whose text starts with its error number.
  strips[0][1] = 0x00;  // no start-of-image marker
  try {
    DecodeImage(f, &strips);
    FAIL() << "no error";
  } catch (const EInvalidGraphic& error) {
    EXPECT_THAT(error.what(), StartsWith("JPEG error #"));
  }
}

TEST(TiffJpegDecoder, ImageWithoutColourSpaceIsRefusedByLibjpeg) {
  // Three components that are neither RGB nor YCbCr: no conversion to blue, green, red exists.
  Fixture f = LoadFixture("rgb", psCMY);
  // This failure comes from libjpeg itself, so it arrives as EInvalidGraphic and not
  // EGraphicCompression.
  EXPECT_THROW(DecodeImage(f), EInvalidGraphic);
}

TEST(TiffJpegDecoder, ShortStripWarnsOnceAndKeepsItsFirstRows) {
  WarningRecorder recorder;
  Fixture f = LoadFixture("rgb", psRGB);
  // The whole decode is the baseline that the cut strip is compared with.
  const Bytes whole = DecodeImage(f);
  std::vector<Bytes> strips = f.Tiff.Strips;
  // Half of strip 0 is dropped, so its end-of-image marker is missing.
  strips[0].resize(strips[0].size() / 2);
  const Bytes cut = DecodeImage(f, &strips);
  // Across both decodes there is exactly one warning, the missing end-of-image one, and no error.
  EXPECT_THAT(recorder.Warnings, ::testing::ElementsAre(std::string(gesWarning) + "|" + gesJPEGEOI));
  const size_t firstRow = f.Image.LineBytes;
  // Only the first row must survive the cut; the rest of the cut strip's rows are not checked.
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + firstRow, cut.begin()));
  // From row 16 on, the data comes from the next strip, which must decode exactly as before.
  EXPECT_TRUE(std::equal(whole.begin() + 16 * firstRow, whole.end(), cut.begin() + 16 * firstRow))
      << "the next strip decodes whole";
}

TEST(TiffJpegDecoder, StripWithoutTablesIsALibjpegError) {
  Fixture f = LoadFixture("ycbcr", psYCbCr);
  // Without tables the strips have no quantization or Huffman tables, and libjpeg's error comes
  // through as EInvalidGraphic.
  f.Image.JpegTableData.clear();
  EXPECT_THROW(DecodeImage(f), EInvalidGraphic);
}

TEST(TiffJpegDecoder, EmptyStripIsALibjpegErrorNotAHang) {
  WarningRecorder recorder;
  Fixture f = LoadFixture("ycbcr", psYCbCr);
  // Three empty strips: libjpeg must stop with an error instead of waiting for more input. The
  // recorder keeps any warning out of the global handler.
  std::vector<Bytes> strips(3);
  EXPECT_THROW(DecodeImage(f, &strips), EInvalidGraphic);
}

}  // namespace
}  // namespace lumra
