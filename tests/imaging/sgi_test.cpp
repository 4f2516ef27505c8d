#include "imaging/readers/sgi.h"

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
using testing::BadFileCase;
using testing::ImageMagickRgba;
using testing::OurRgba;
using testing::SamePixels;
using testing::Raises;

// ---- Building files by hand ----

struct Header {
  uint16_t magic = 474;
  uint8_t storage = 0;  // 1: run-length coded
  uint8_t bytesPerSample = 1;
  uint16_t dimension = 3;
  uint16_t width = 1;
  uint16_t height = 1;
  uint16_t channels = 3;
};

void AppendWord(Bytes& out, uint16_t value) { out.insert(out.end(), {uint8_t(value >> 8), uint8_t(value)}); }

// The 512-byte header, then the parts as they are.
Bytes Sgi(const Header& h, std::initializer_list<Bytes> parts = {}) {
  Bytes file;
  AppendWord(file, h.magic);
  file.insert(file.end(), {h.storage, h.bytesPerSample});
  for (uint16_t word : {h.dimension, h.width, h.height, h.channels}) AppendWord(file, word);
  file.resize(512, 0);
  for (const Bytes& part : parts) file.insert(file.end(), part.begin(), part.end());
  return file;
}

// Big-endian 32-bit values, as the row tables hold them.
Bytes Longs(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values) out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  return out;
}

std::unique_ptr<TSGIGraphic> Load(const Bytes& file) { return testing::LoadBytes<TSGIGraphic>(file); }

std::unique_ptr<TSGIGraphic> LoadFixture(const std::string& name) {
  return testing::LoadDataFile<TSGIGraphic>("sgi/" + name);
}

// The pixel bytes of a row, without the row's padding.
Bytes Row(const TBitmap& bitmap, int row) {
  const uint8_t* line = bitmap.ScanLine(row);
  return Bytes(line, line + bitmap.Width() * TBitmap::BitsPerPixel(bitmap.PixelFormat()) / 8);
}

// ---- Comparing with ImageMagick ----

// ---- Files made by other encoders ----

struct FixtureCase {
  const char* file;
  TPixelFormat format;
  TPixelScheme scheme;
  uint8_t sampleBits;
  TCompressionKind compression;
};

class SgiFixture : public testing::ImageMagickTest<FixtureCase> {};

TEST_P(SgiFixture, DecodesAsImageMagickDoes) {
  const FixtureCase& c = GetParam();
  const auto sgi = LoadFixture(c.file);
  EXPECT_EQ(sgi->Width(), 37);
  EXPECT_EQ(sgi->Height(), 23);
  EXPECT_EQ(sgi->PixelFormat(), c.format);
  EXPECT_EQ(sgi->Properties.Scheme, c.scheme);
  EXPECT_EQ(sgi->Properties.SampleBits, c.sampleBits);
  EXPECT_EQ(sgi->Properties.CompressionKind, c.compression);
  EXPECT_TRUE(sgi->Properties.Flags.contains(ifBigEndian));
  if (c.format == pf8bit) {
    ASSERT_EQ(sgi->Palette().size(), 256u);
    EXPECT_EQ(sgi->Palette()[200], (TPaletteEntry{200, 200, 200, 0}));
  }
  // Decoded at 16 bits and scaled as the reader scales (8-bit files come out as v * 257, which
  // gives v back).
  const Bytes theirs = ImageMagickRgba(testing::DataFile(std::string("sgi/") + c.file), {.scaleFrom16Bits = true});
  EXPECT_TRUE(SamePixels(OurRgba(*sgi), theirs, 37));
}

// ImageMagick stores the channels' rows in turns (row 0 of red, green and blue, then row 1
// ...), netpbm one channel after the other: both orders of the row tables are covered.
INSTANTIATE_TEST_SUITE_P(
    Files, SgiFixture,
    ::testing::Values(FixtureCase{"rgb8_rle.sgi", pf24bit, psRGB, 8, ckRunLength},
                      FixtureCase{"rgb8_rle_netpbm.sgi", pf24bit, psRGB, 8, ckRunLength},
                      FixtureCase{"rgb8_raw.rgb", pf24bit, psRGB, 8, ckNone},
                      FixtureCase{"rgb16_rle_netpbm.sgi", pf24bit, psRGB, 16, ckRunLength},
                      FixtureCase{"rgb16_raw.sgi", pf24bit, psRGB, 16, ckNone},
                      FixtureCase{"rgba8_rle.rgba", pf32bit, psRGBAlpha, 8, ckRunLength},
                      FixtureCase{"rgba16_raw.rgba", pf32bit, psRGBAlpha, 16, ckNone},
                      FixtureCase{"grey8_rle.bw", pf8bit, psIndexed, 8, ckRunLength},
                      FixtureCase{"grey8_raw_netpbm.bw", pf8bit, psIndexed, 8, ckNone},
                      FixtureCase{"grey16_rle_netpbm.bw", pf8bit, psIndexed, 16, ckRunLength},
                      FixtureCase{"grey16_raw.bw", pf8bit, psIndexed, 16, ckNone}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

TEST(SgiRead, CodedAndVerbatimFilesGiveTheSameImage) {
  const Bytes reference = OurRgba(*LoadFixture("rgb8_raw.rgb"));
  EXPECT_EQ(OurRgba(*LoadFixture("rgb8_rle.sgi")), reference);
  EXPECT_EQ(OurRgba(*LoadFixture("rgb8_rle_netpbm.sgi")), reference);
  EXPECT_EQ(OurRgba(*LoadFixture("rgb16_raw.sgi")), OurRgba(*LoadFixture("rgb16_rle_netpbm.sgi")));
  EXPECT_EQ(OurRgba(*LoadFixture("grey16_raw.bw")), OurRgba(*LoadFixture("grey16_rle_netpbm.bw")));
}

// ---- Layouts built by hand ----

TEST(SgiRead, BottomFileRowIsTheBottomBitmapRow) {
  // One channel of 8 bits, verbatim: file row 0 first.
  const auto grey = Load(Sgi({.dimension = 2, .width = 3, .height = 2, .channels = 1}, {{1, 2, 3}, {4, 5, 6}}));
  EXPECT_EQ(grey->PixelFormat(), pf8bit);
  EXPECT_EQ(Row(*grey, 0), (Bytes{4, 5, 6}));
  EXPECT_EQ(Row(*grey, 1), (Bytes{1, 2, 3}));

  // Three channels: all rows of red, then of green, then of blue.
  const auto colour = Load(Sgi({.width = 1, .height = 2}, {{10, 11}, {20, 21}, {30, 31}}));
  EXPECT_EQ(Row(*colour, 1), (Bytes{30, 20, 10}));
  EXPECT_EQ(Row(*colour, 0), (Bytes{31, 21, 11}));
}

TEST(SgiRead, RowTablesInAnyOrder) {
  // 2 x 2, three channels; the coded rows are stored in reverse order, and two table entries
  // share one coded row.
  const Bytes blueTop = {0x82, 7, 8, 0};   // copy 2
  const Bytes shared = {0x02, 9, 0};       // 9 twice
  const Bytes redTop = {0x01, 1, 0x01, 2, 0};
  const Bytes redBottom = {0x82, 3, 4, 0};
  const uint32_t start = 512 + 2 * 6 * 4;
  const uint32_t blueTopAt = start, sharedAt = blueTopAt + 4, redTopAt = sharedAt + 3, redBottomAt = redTopAt + 5;
  const Bytes file = Sgi({.storage = 1, .width = 2, .height = 2},
                         {Longs({redBottomAt, redTopAt, sharedAt, sharedAt, sharedAt, blueTopAt}),
                          Longs({4, 5, 3, 3, 3, 4}), blueTop, shared, redTop, redBottom});
  const auto sgi = Load(file);
  EXPECT_EQ(sgi->Properties.CompressionKind, ckRunLength);
  EXPECT_EQ(Row(*sgi, 1), (Bytes{9, 9, 3, 9, 9, 4}));  // file row 0 (bottom): blue, green, red
  EXPECT_EQ(Row(*sgi, 0), (Bytes{7, 9, 1, 8, 9, 2}));
}

TEST(SgiRead, ImageInsideALargerStream) {
  // Offsets count from where the image starts, not from the start of the stream.
  const Bytes file = Sgi({.storage = 1, .dimension = 2, .width = 2, .channels = 1},
                         {Longs({512 + 8}), Longs({3}), {0x02, 0x55, 0}});
  Bytes stream(7, 0xEE);
  stream.insert(stream.end(), file.begin(), file.end());
  TMemoryStream memory(stream);
  memory.SetPosition(7);
  TSGIGraphic sgi;
  sgi.LoadFromStream(memory);
  EXPECT_EQ(Row(sgi, 0), (Bytes{0x55, 0x55}));
}

TEST(SgiRead, SixteenBitSamplesAreScaledDown) {
  // v * 255 div 65535: $1234 gives 18, $FFFF 255, $8000 127, $00FF 0.
  const Bytes samples = {0x12, 0x34, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0xFF};
  const auto colour = Load(Sgi({.bytesPerSample = 2, .width = 1, .height = 1, .channels = 4}, {samples}));
  EXPECT_EQ(colour->PixelFormat(), pf32bit);
  EXPECT_EQ(Row(*colour, 0), (Bytes{127, 255, 18, 0}));  // blue, green, red, alpha

  // One channel: the same scaling into an 8-bit grey bitmap, every sample of the row.
  const auto grey = Load(Sgi({.bytesPerSample = 2, .dimension = 2, .width = 4, .channels = 1}, {samples}));
  EXPECT_EQ(grey->PixelFormat(), pf8bit);
  EXPECT_EQ(Row(*grey, 0), (Bytes{18, 255, 127, 0}));

  // Coded 16-bit rows: word headers, samples kept big-endian until they are converted.
  const auto coded = Load(Sgi({.storage = 1, .bytesPerSample = 2, .dimension = 2, .width = 3, .channels = 1},
                              {Longs({520}), Longs({8}),
                               {0x00, 0x82, 0x12, 0x34, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00, 0, 0}}));
  EXPECT_EQ(Row(*coded, 0), (Bytes{18, 255, 127}));
}

TEST(SgiRead, FourChannelsKeepAlphaInTheFourthByte) {
  const auto sgi = Load(Sgi({.width = 2, .channels = 4}, {{1, 2}, {3, 4}, {5, 6}, {7, 200}}));
  EXPECT_EQ(sgi->PixelFormat(), pf32bit);
  EXPECT_EQ(Row(*sgi, 0), (Bytes{5, 3, 1, 7, 6, 4, 2, 200}));
}

TEST(SgiRead, PropertiesFollowTheHeader) {
  struct Case {
    Header header;
    TPixelScheme scheme;
    uint8_t sampleBits, sampleCount, pixelBits;
    TCompressionKind compression;
  };
  const Case cases[] = {
      {{.storage = 0, .channels = 3}, psRGB, 8, 3, 24, ckNone},
      {{.storage = 1, .channels = 4}, psRGBAlpha, 8, 4, 32, ckRunLength},
      {{.storage = 1, .bytesPerSample = 2, .channels = 1}, psIndexed, 16, 1, 16, ckRunLength},
      {{.storage = 0, .bytesPerSample = 2, .channels = 3}, psRGB, 16, 3, 48, ckNone},
      {{.storage = 0, .channels = 2}, psIndexed, 8, 2, 16, ckNone},
      {{.storage = 0, .channels = 0x0103}, psRGB, 8, 3, 24, ckNone},  // the low byte counts
  };
  for (const Case& c : cases) {
    Header header = c.header;
    header.width = 300;
    header.height = 7;
    TSGIGraphic sgi;
    TMemoryStream stream(Sgi(header));
    ASSERT_TRUE(sgi.ReadProperties(stream, 0));
    const TImageProperties& p = sgi.Properties;
    SCOPED_TRACE(::testing::Message() << int(header.channels) << " channels, storage " << int(header.storage));
    EXPECT_EQ(p.PixelWidth, 300);
    EXPECT_EQ(p.PixelHeight, 7);
    EXPECT_EQ(p.Scheme, c.scheme);
    EXPECT_EQ(p.SampleBits, c.sampleBits);
    EXPECT_EQ(p.SampleCount, c.sampleCount);
    EXPECT_EQ(p.PixelBits, c.pixelBits);
    EXPECT_EQ(p.CompressionKind, c.compression);
    EXPECT_EQ(p.Flags, TImageFlags{ifBigEndian});
  }

  // Another magic number: false, and nothing of a previous header stays.
  TSGIGraphic sgi;
  TMemoryStream good(Sgi({.width = 300}));
  ASSERT_TRUE(sgi.ReadProperties(good, 0));
  TMemoryStream bad(Sgi({.magic = 475, .width = 300}));
  EXPECT_FALSE(sgi.ReadProperties(bad, 0));
  EXPECT_EQ(sgi.Properties.PixelWidth, 0);
  EXPECT_EQ(sgi.Properties.Scheme, psUnknown);
}

TEST(SgiRead, SignatureTest) {
  const auto recognised = [](const Bytes& file) {
    TMemoryStream stream(file);
    const bool result = TSGIGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  const Bytes pixel = {1, 2, 3};
  EXPECT_TRUE(recognised(Sgi({}, {pixel})));
  EXPECT_TRUE(recognised(Sgi({.bytesPerSample = 2, .dimension = 1}, {pixel})));
  EXPECT_TRUE(recognised(testing::ReadFileBytes(testing::DataFile("sgi/rgb8_rle.sgi"))));
  EXPECT_FALSE(recognised(Sgi({})));  // the header alone
  EXPECT_FALSE(recognised(Sgi({.magic = 0xDA01}, {pixel})));
  EXPECT_FALSE(recognised(Sgi({.bytesPerSample = 0}, {pixel})));
  EXPECT_FALSE(recognised(Sgi({.bytesPerSample = 3}, {pixel})));
  EXPECT_FALSE(recognised(Sgi({.dimension = 0}, {pixel})));
  EXPECT_FALSE(recognised(Sgi({.dimension = 4}, {pixel})));

  TMemoryStream offset(Sgi({}, {pixel}));
  offset.SetPosition(1);
  EXPECT_FALSE(TSGIGraphic::CanReadStream(offset));
  EXPECT_EQ(offset.Position(), 1);
}

// ---- What the file does not hold ----

TEST(SgiRead, MissingBytesReadAsZeros) {
  // 1 x 2, three channels; the data ends after green's first row. Green's second row and all
  // of blue are zeros, not what an earlier row left behind.
  const auto sgi = Load(Sgi({.width = 1, .height = 2}, {{10, 11}, {20}}));
  EXPECT_EQ(Row(*sgi, 1), (Bytes{0, 20, 10}));
  EXPECT_EQ(Row(*sgi, 0), (Bytes{0, 0, 11}));

  // Coded: every row is the same run, except green's second row, which lies beyond the file.
  const uint32_t at = 512 + 2 * 6 * 4;
  const auto coded = Load(Sgi({.storage = 1, .width = 1, .height = 2},
                              {Longs({at, at, at, 0xFFFFFF00, at, at}), Longs({3, 3, 3, 3, 3, 3}), {0x01, 10, 0}}));
  EXPECT_EQ(Row(*coded, 1), (Bytes{10, 10, 10}));
  EXPECT_EQ(Row(*coded, 0), (Bytes{10, 0, 10}));

  // A real file cut in half: the rows it still holds are intact.
  const Bytes whole = testing::ReadFileBytes(testing::DataFile("sgi/grey8_raw_netpbm.bw"));
  const auto complete = Load(whole);
  const auto cut = Load(Bytes(whole.begin(), whole.begin() + 512 + 37 * 10 + 5));
  EXPECT_EQ(Row(*cut, 22), Row(*complete, 22));  // file row 0
  EXPECT_EQ(Row(*cut, 13), Row(*complete, 13));  // file row 9
  Bytes partial = Row(*complete, 12);
  std::fill(partial.begin() + 5, partial.end(), 0);
  EXPECT_EQ(Row(*cut, 12), partial);
  EXPECT_EQ(Row(*cut, 0), Bytes(37, 0));
}

// The tables may point anywhere and claim any length; a row decodes as far as its bytes go
// and is zero beyond, never more than its width.
TEST(SgiRead, HostileRowTables) {
  struct Case {
    const char* name;
    uint32_t offset, length;
    Bytes packets;
    Bytes expected;  // the one grey row of 4 pixels
  };
  const uint32_t data = 512 + 8;
  const Case cases[] = {
      {"offset beyond the file", 0xFFFFFFF0, 6, {0x84, 1, 2, 3, 4, 0}, {0, 0, 0, 0}},
      {"length of 4 GiB", data, 0xFFFFFFFF, {0x84, 1, 2, 3, 4, 0}, {1, 2, 3, 4}},
      {"length 0", data, 0, {0x84, 1, 2, 3, 4, 0}, {0, 0, 0, 0}},
      {"length shorter than the packets", data, 3, {0x84, 1, 2, 3, 4, 0}, {1, 2, 0, 0}},
      {"copy packet past the file's end", data, 6, {0x84, 1, 2}, {1, 2, 0, 0}},
      {"run packet without its value", data, 6, {0x01, 7, 0x03}, {7, 0, 0, 0}},
      {"packets past the row's end", data, 9, {0x02, 5, 0x7F, 6, 0x84, 1, 2, 3, 4}, {5, 5, 6, 6}},
      // The header itself as packets: $01 $DA and $01 $01 are runs of one, $00 ends the row.
      {"offset into the header", 0, 12, {}, {0xDA, 0x01, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sgi = Load(Sgi({.storage = 1, .dimension = 2, .width = 4, .channels = 1},
                              {Longs({c.offset}), Longs({c.length}), c.packets}));
    EXPECT_EQ(Row(*sgi, 0), c.expected);
  }
}

TEST(SgiRead, SidesOfZeroGiveAnEmptyImage) {
  EXPECT_TRUE(Load(Sgi({.width = 0, .height = 5}))->Empty());
  EXPECT_TRUE(Load(Sgi({.storage = 1, .width = 5, .height = 0}))->Empty());
}

TEST(SgiRead, ProgressOfALoad) {
  TSGIGraphic sgi;
  const testing::ProgressRecorder progress(sgi);
  TMemoryStream stream(Sgi({.width = 3, .height = 2, .channels = 1}, {Bytes(6, 9)}));
  sgi.LoadFromStream(stream);
  EXPECT_EQ(progress.Lines(),
            (std::vector<std::string>{"0 0 0 3 Preparing...", "2 0 0 3 ", "0 0 0 3 Transfering...", "1 0 redraw 0 3 ",
                                      "1 50 redraw 1 3 ", "2 0 2 3 "}));
}

// Files that must fail, each with a clear error and the reader left empty.
class SgiBadFile : public testing::BadFileTest {};

TEST_P(SgiBadFile, FailsCleanly) {
  TSGIGraphic sgi;
  testing::ExpectFailsCleanly(sgi, GetParam(), Sgi({}, {{1, 2, 3}}));
  EXPECT_TRUE(sgi.Palette().empty());
}

const std::string kInvalid = "Cannot load image. Invalid or unexpected sgi, bw or rgb(a) image format.";
const std::string kChannels = "Sample count per pixel does not correspond to the given color scheme.";

INSTANTIATE_TEST_SUITE_P(
    Cases, SgiBadFile,
    ::testing::Values(
        BadFileCase{"ShorterThanTheHeader", Bytes(100, 0), Raises<EReadError>()},
        BadFileCase{"WrongMagic", Sgi({.magic = 0xDA01}, {{1, 2, 3}}), Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"ThreeBytesPerSample", Sgi({.bytesPerSample = 3}, {Bytes(9, 1)}),
                    Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"ThirtyThreeBytesPerSample", Sgi({.bytesPerSample = 33}, {Bytes(99, 1)}),
                    Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"TwoChannels", Sgi({.channels = 2}, {{1, 2}}), Raises<EColorConversionError>(kChannels)},
        BadFileCase{"FiveChannels", Sgi({.channels = 5}, {Bytes(5, 1)}), Raises<EColorConversionError>(kChannels)},
        BadFileCase{"NoChannels", Sgi({.channels = 0}, {{1}}), Raises<EColorConversionError>(kChannels)},
        BadFileCase{"RowTablesBeyondTheFile",
                    Sgi({.storage = 1, .width = 65535, .height = 65535, .channels = 255}, {Longs({520, 3})}),
                    Raises<EReadError>("Stream read error in sgi, bw or rgb(a) file.")},
        BadFileCase{"LargerThanTheAllocationLimit",
                    Sgi({.width = 65535, .height = 65535, .channels = 4}, {{1, 2, 3, 4}}), Raises<EOutOfResources>()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Where the program finds the reader ----

TEST(SgiRead, RegisteredForItsExtensions) {
  StartFormatLibrary();
  const struct {
    const char* ext;
    const char* description;
  } rows[] = {{"sgi", "SGI true color images"},
              {"rgba", "SGI true color images with alpha"},
              {"rgb", "SGI true color images"},
              {"bw", "SGI black/white images"}};
  const TFileFormatList& list = FileFormatList();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ext);
    const int index = list.IndexOfExt(row.ext);
    ASSERT_GE(index, 0);
    const auto& entry = *list.ExtensionEntries()[static_cast<size_t>(index)];
    EXPECT_EQ(entry.ClassEntry->ImageClass, ClassOf<TSGIGraphic>());
    EXPECT_EQ(entry.ExtText, row.description);  // what the picture loader shows
    EXPECT_EQ(entry.ClassEntry->ClassText, "SGI images");
    EXPECT_EQ(entry.Kinds, TFormatKinds{fkRaster});
    EXPECT_EQ(TPicture::FindGraphicClass(row.ext), ClassOf<TSGIGraphic>());
  }

  // The picture loader opens a file by its extension, whatever its case.
  testing::ScratchDir dir;
  const std::string file = dir.File("grey.BW");
  testing::WriteFileBytes(file, testing::ReadFileBytes(testing::DataFile("sgi/grey8_rle.bw")));
  TPicture picture;
  picture.LoadFromFile(file);
  ASSERT_NE(dynamic_cast<TSGIGraphic*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Graphic()->Width(), 37);
  StopFormatLibrary();
}

}  // namespace
}  // namespace lumra
