/*
 * Checks the Autodesk reader. Its file layout is a 32-byte header carrying a two-byte signature
 * and little-endian width and height, then 768 palette bytes of 6-bit components, then one index
 * byte per pixel. Files are either built by hand through Header and Autodesk(), or taken from
 * fixtures whose pixels ImageMagick reads independently from matching grey maps. The cases cover
 * palette shifting, row layout and padding, stream positions, the signature test, short and
 * malformed files, progress events and registration with the picture loader.
 */
#include "imaging/readers/autodesk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BadFileCase;

// ---- Building files by hand: a 32-byte header, 768 palette bytes, the pixel bytes ----

struct Header {
  // The two signature bytes at offset 0; swapping them is how the tests build a wrong signature.
  uint8_t signature[2] = {0x19, 0x91};
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t bits = 8;
  uint8_t compression = 0;
};

// Width and height are written little-endian at offsets 2 and 4, and bits and compression at 10
// and 11, so a width of 0x0102 writes 0x02 then 0x01. The palette and pixels are appended
// unchanged, so a short palette argument builds a cut-off file.
Bytes Autodesk(const Header& h, const Bytes& palette = Bytes(768, 0), const Bytes& pixels = {}) {
  Bytes file(32, 0xEE);  // the bytes the reader skips are not zero, so that misplaced reads show
  file[0] = h.signature[0];
  file[1] = h.signature[1];
  file[2] = static_cast<uint8_t>(h.width);
  file[3] = static_cast<uint8_t>(h.width >> 8);
  file[4] = static_cast<uint8_t>(h.height);
  file[5] = static_cast<uint8_t>(h.height >> 8);
  file[10] = h.bits;
  file[11] = h.compression;
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

std::unique_ptr<TAutodeskGraphic> Load(const Bytes& file) { return testing::LoadBytes<TAutodeskGraphic>(file); }

// Returns the whole row up to RowStride, padding included, so tests also see the zero fill; for
// width 3 that is 4 bytes.
Bytes Row(const TBitmap& bitmap, int row) {
  const uint8_t* line = bitmap.ScanLine(row);
  return Bytes(line, line + bitmap.RowStride());
}

// The pixel indices without row padding, top row first.
Bytes Indices(const TBitmap& bitmap) {
  Bytes all;
  for (int row = 0; row < bitmap.Height(); ++row) {
    const uint8_t* line = bitmap.ScanLine(row);
    all.insert(all.end(), line, line + bitmap.Width());
  }
  return all;
}

// The length must not exceed bytes.size().
Bytes Prefix(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Values wrap modulo 256, so Ramp(768) cycles through 1 to 255 and then 0, three times over.
Bytes Ramp(size_t count, uint8_t first = 1) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// ---- Files in tests/data ----

struct FixtureCase {
  const char* file;
  const char* greyMap;
  int width, height;
};

class AutodeskFixture : public testing::ImageMagickTest<FixtureCase> {};

// Width and height are asserted first because Indices copies Width bytes from each of Height rows.
TEST_P(AutodeskFixture, PixelsAndPaletteAsWritten) {
  const FixtureCase& c = GetParam();
  TAutodeskGraphic graphic;
  graphic.LoadFromFile(testing::DataFile(std::string("autodesk/") + c.file));
  ASSERT_EQ(graphic.Width(), c.width);
  ASSERT_EQ(graphic.Height(), c.height);
  EXPECT_EQ(graphic.PixelFormat(), pf8bit);
  // Each fixture's pixel bytes are the raster of a grey map beside it, and its palette gives
  // index i the 6-bit components (i / 4, 63 - i / 4, i mod 64) (see tests/data/README.md).
  // ImageMagick reads the grey map, so it says independently which index each pixel holds.
  const std::string greyMap = testing::DataFile(std::string("autodesk/") + c.greyMap);
  EXPECT_EQ(Indices(graphic), testing::ImageMagickPixels(greyMap, "GRAY"));

  ASSERT_EQ(graphic.Palette().size(), 256u);
  for (unsigned i = 0; i < 256; ++i) {
    // The 6-bit components are multiplied by 4 to make bytes: index 5 has (1, 62, 5) and so
    // expects (4, 248, 20).
    const TPaletteEntry expected{static_cast<uint8_t>(i / 4 * 4), static_cast<uint8_t>((63 - i / 4) * 4),
                                 static_cast<uint8_t>(i % 64 * 4), 0};
    ASSERT_EQ(graphic.Palette()[i], expected) << "entry " << i;
  }
}

// The name generator keeps the file name up to its first dot, giving the test names plasma_37x23
// and ramp_19x5.
INSTANTIATE_TEST_SUITE_P(Files, AutodeskFixture,
                         ::testing::Values(FixtureCase{"plasma_37x23.cel", "plasma_37x23.pgm", 37, 23},
                                           FixtureCase{"ramp_19x5.pic", "ramp_19x5.pgm", 19, 5}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// ---- Files built from the layout ----

TEST(AutodeskRead, PaletteComponentsAreShiftedNotStretched) {
  // Each component is shifted left by two into a byte, so bits above the sixth are lost: 0x7F
  // gives 0x1FC, kept as 252, 0x41 gives 4, and 0xFF gives 252.
  Bytes palette(768, 0);
  const Bytes firstEntries = {63, 0, 1,      // 6-bit components: 252, 0, 4
                              32, 16, 8,     // 128, 64, 32
                              0x7F, 0x41, 0xFF};  // above 63: the top bits are lost
  std::copy(firstEntries.begin(), firstEntries.end(), palette.begin());
  // The last entry is checked too, showing that all 256 entries are read: 10, 20 and 30 become 40,
  // 80 and 120.
  palette[765] = 10;
  palette[766] = 20;
  palette[767] = 30;
  const auto graphic = Load(Autodesk({}, palette, {2}));
  ASSERT_EQ(graphic->Palette().size(), 256u);
  EXPECT_EQ(graphic->Palette()[0], (TPaletteEntry{252, 0, 4, 0}));
  EXPECT_EQ(graphic->Palette()[1], (TPaletteEntry{128, 64, 32, 0}));
  EXPECT_EQ(graphic->Palette()[2], (TPaletteEntry{252, 4, 252, 0}));
  EXPECT_EQ(graphic->Palette()[3], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(graphic->Palette()[255], (TPaletteEntry{40, 80, 120, 0}));
  EXPECT_EQ(graphic->PixelFormat(), pf8bit);
  // The single pixel is padded with zeros to a 4-byte row.
  EXPECT_EQ(Row(*graphic, 0), (Bytes{2, 0, 0, 0}));
}

TEST(AutodeskRead, RowsAreStoredTopFirstWithoutPadding) {
  // 3 pixels a row in the file, 4 bytes a row in the bitmap.
  Bytes file = Autodesk({.width = 3, .height = 3}, Bytes(768, 0), Ramp(9));
  // The trailing bytes show that the reader consumes exactly the header, the palette and nine
  // pixel bytes: 809 bytes.
  file.insert(file.end(), {0xAA, 0xBB});  // whatever follows the image stays in the stream
  TMemoryStream stream(file);
  TAutodeskGraphic graphic;
  graphic.LoadFromStream(stream);
  EXPECT_EQ(Row(graphic, 0), (Bytes{1, 2, 3, 0}));
  EXPECT_EQ(Row(graphic, 1), (Bytes{4, 5, 6, 0}));
  EXPECT_EQ(Row(graphic, 2), (Bytes{7, 8, 9, 0}));
  EXPECT_EQ(stream.Position(), 32 + 768 + 9);

  // A width that fills whole 32-bit words.
  const auto wide = Load(Autodesk({.width = 8, .height = 2}, Bytes(768, 0), Ramp(16)));
  // At width 8 the rows need no padding, and the second row holds bytes 9 to 16.
  EXPECT_EQ(Row(*wide, 1), Ramp(8, 9));
}

// The reader starts at the stream's current position and records it as StreamStart. Palette entry
// 0 comes from Ramp bytes 1, 2, 3, shifted to 4, 8, 12.
TEST(AutodeskRead, ImageInsideALargerStream) {
  Bytes stream = {1, 2, 3, 4, 5};
  const Bytes file = Autodesk({.width = 2, .height = 1}, Ramp(768), {7, 9});
  stream.insert(stream.end(), file.begin(), file.end());
  TMemoryStream memory(stream);
  memory.SetPosition(5);
  TAutodeskGraphic graphic;
  graphic.LoadFromStream(memory);
  EXPECT_EQ(graphic.StreamStart, 5);
  EXPECT_EQ(Row(graphic, 0), (Bytes{7, 9, 0, 0}));
  EXPECT_EQ(graphic.Palette()[0], (TPaletteEntry{4, 8, 12, 0}));
}

TEST(AutodeskRead, DepthAndCompressionBytesDoNotChangeTheLoad) {
  // Only the signature test looks at them: every file loads as plain 8-bit pixels.
  const Bytes pixels = {5, 6, 7};
  // Fields that are not set keep the Header defaults, so each case is three pixels wide and one
  // high.
  for (const Header& header : {Header{.width = 3, .bits = 4}, Header{.width = 3, .bits = 16},
                               Header{.width = 3, .compression = 1}}) {
    SCOPED_TRACE(::testing::Message() << int(header.bits) << " bits, compression " << int(header.compression));
    const auto graphic = Load(Autodesk(header, Bytes(768, 0), pixels));
    EXPECT_EQ(graphic->PixelFormat(), pf8bit);
    EXPECT_EQ(graphic->Properties.PixelBits, 8);
    EXPECT_EQ(Row(*graphic, 0), (Bytes{5, 6, 7, 0}));
  }
}

// The values set beforehand show that ReadProperties resets earlier state rather than merging into
// it.
TEST(AutodeskRead, PropertiesOfTheHeader) {
  TAutodeskGraphic graphic;
  graphic.Properties.SourceGamma = 2.0f;  // left from an earlier image: cleared
  graphic.Properties.StripRows = {1, 2};
  // Width 0xFFFF shows that the 16-bit field is read unsigned, as 65535; height 0x0102 is 258.
  TMemoryStream stream(Autodesk({.width = 0xFFFF, .height = 0x0102}));
  ASSERT_TRUE(graphic.ReadProperties(stream, 0));
  const TImageProperties& p = graphic.Properties;
  EXPECT_EQ(p.PixelWidth, 65535);
  EXPECT_EQ(p.PixelHeight, 258);
  EXPECT_EQ(p.Scheme, psIndexed);
  EXPECT_EQ(p.SampleBits, 8);
  EXPECT_EQ(p.SampleCount, 1);
  EXPECT_EQ(p.PixelBits, 8);
  EXPECT_EQ(p.CompressionKind, ckNone);
  EXPECT_EQ(p.SourceGamma, 1.0f);
  EXPECT_TRUE(p.StripRows.empty());
  EXPECT_EQ(stream.Position(), 32);

  // A wrong signature: false, with only the signature consumed.
  TMemoryStream wrong(Autodesk({.signature = {0x91, 0x19}}));
  EXPECT_FALSE(graphic.ReadProperties(wrong, 0));
  // Only the two signature bytes are consumed, and the properties stay cleared.
  EXPECT_EQ(wrong.Position(), 2);
  EXPECT_EQ(graphic.Properties.PixelWidth, 0);
}

TEST(AutodeskRead, SignatureTest) {
  // The check must leave the stream where it found it, whatever the result.
  const auto recognised = [](const Bytes& file) {
    TMemoryStream stream(file);
    const bool result = TAutodeskGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  // The 32-byte header alone is refused, while one byte beyond it is accepted. Unlike a load, this
  // check rejects a depth of 4 or a compression of 1.
  const Bytes header = Autodesk({}, {});
  const Bytes oneMore = Autodesk({}, {0});
  EXPECT_TRUE(recognised(oneMore));
  EXPECT_TRUE(recognised(testing::ReadFileBytes(testing::DataFile("autodesk/plasma_37x23.cel"))));
  EXPECT_FALSE(recognised(header));  // the header alone
  EXPECT_FALSE(recognised({0x19, 0x91}));
  EXPECT_FALSE(recognised(Autodesk({.signature = {0x91, 0x19}}, {0})));
  EXPECT_FALSE(recognised(Autodesk({.bits = 4}, {0})));
  EXPECT_FALSE(recognised(Autodesk({.compression = 1}, {0})));
  EXPECT_FALSE(recognised(testing::ReadFileBytes(testing::DataFile("targa/rgb24_raw_top.tga"))));

  // The check works from the current position rather than offset 0, and restores that position.
  Bytes shifted = {0};
  shifted.insert(shifted.end(), oneMore.begin(), oneMore.end());
  TMemoryStream offset(shifted);
  offset.SetPosition(1);
  EXPECT_TRUE(TAutodeskGraphic::CanReadStream(offset));
  EXPECT_EQ(offset.Position(), 1);
}

// A file cut short loads; what it lacks is zero, also where the same reader held an image
// of the same size before.
TEST(AutodeskRead, ShortFilesLeaveZerosNeverAnEarlierImage) {
  // Each case first loads a full 5x3 image with a different palette and different pixels into the
  // same reader, so any stale byte would show in the cut-off load.
  const Bytes palette = Ramp(768);
  const Bytes whole = Autodesk({.width = 5, .height = 3}, palette, Bytes(15, 0xCC));
  struct Case {
    const char* name;
    size_t length;
    Bytes rows;          // the three bitmap rows, padding included
    size_t colorBytes;   // palette bytes the file still holds
  };
  // At 32 + 768 + 12 bytes, 12 of the 15 pixels remain: rows 0 and 1 are whole, and row 2 has two
  // pixels. At 32 + 7, seven palette bytes remain, so entry 2 keeps only its first component.
  const Case cases[] = {
      {"inside the last row", 32 + 768 + 12, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0, 0, 0,
                                             0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0, 0, 0,
                                             0xCC, 0xCC, 0, 0, 0, 0, 0, 0}, 768},
      {"after the palette", 32 + 768, Bytes(24, 0), 768},
      {"inside the palette", 32 + 7, Bytes(24, 0), 7},
      {"after the header", 32, Bytes(24, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAutodeskGraphic graphic;
    TMemoryStream full(Autodesk({.width = 5, .height = 3}, Bytes(768, 50), Bytes(15, 0x77)));
    graphic.LoadFromStream(full);

    TMemoryStream cut(Prefix(whole, c.length));
    graphic.LoadFromStream(cut);
    ASSERT_EQ(graphic.Width(), 5);
    ASSERT_EQ(graphic.Height(), 3);
    Bytes rows;
    for (int row = 0; row < 3; ++row) {
      const Bytes line = Row(graphic, row);
      rows.insert(rows.end(), line.begin(), line.end());
    }
    EXPECT_EQ(rows, c.rows);
    ASSERT_EQ(graphic.Palette().size(), 256u);
    for (size_t i = 0; i < 256; ++i) {
      // Component k of entry i is palette byte 3i + k shifted left by two, or zero when the file
      // ended before that byte.
      const auto component = [&](size_t k) {
        return static_cast<uint8_t>(3 * i + k < c.colorBytes ? palette[3 * i + k] << 2 : 0);
      };
      ASSERT_EQ(graphic.Palette()[i], (TPaletteEntry{component(0), component(1), component(2), 0})) << "entry " << i;
    }
  }
}

TEST(AutodeskRead, SidesOfZeroGiveAnEmptyImage) {
  // Either side being zero yields an empty image, even when pixel bytes follow.
  EXPECT_TRUE(Load(Autodesk({.width = 0, .height = 5}))->Empty());
  EXPECT_TRUE(Load(Autodesk({.width = 5, .height = 0}, Bytes(768, 0), Bytes(5, 1)))->Empty());
}

TEST(AutodeskRead, ProgressOfALoad) {
  TAutodeskGraphic graphic;
  const testing::ProgressRecorder progress(graphic);
  TMemoryStream stream(Autodesk({.width = 3, .height = 3}, Bytes(768, 0), Ramp(9)));
  graphic.LoadFromStream(stream);
  // One progress event comes per row, at 0, 33 and 67 percent for rows 0 to 2 of 3, between the
  // start and end events.
  EXPECT_EQ(progress.Lines(),
            (std::vector<std::string>{"0 0 0 3 Transfering...", "1 0 redraw 0 3 ", "1 33 redraw 1 3 ",
                                      "1 67 redraw 2 3 ", "2 0 3 3 "}));
}

// Files that must fail, each with a clear error and the reader left empty.
class AutodeskBadFile : public testing::BadFileTest {};

TEST_P(AutodeskBadFile, FailsCleanly) {
  TAutodeskGraphic graphic;
  // A valid 2x1 file is passed alongside each bad case; afterwards the palette and the properties
  // must be empty.
  testing::ExpectFailsCleanly(graphic, GetParam(), Autodesk({.width = 2}, Ramp(768), {1, 2}));
  EXPECT_TRUE(graphic.Palette().empty());
  EXPECT_EQ(graphic.Properties.PixelWidth, 0);
}

// Cases that expect nullptr instead are cut off at or before the header, and whatever signature
// bytes they still hold match.
constexpr const char* kNotAutodesk = "Cannot load image. Invalid or unexpected Autodesk image format.";

// A 65535 x 65535 image at one byte per pixel needs 4,294,836,225 bytes, and the allocation limit
// must refuse it with its message.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutodeskBadFile,
    ::testing::Values(
        BadFileCase{"Empty", {}, nullptr},
        BadFileCase{"OneByte", {0x19}, nullptr},
        BadFileCase{"SignatureOnly", {0x19, 0x91}, nullptr},
        BadFileCase{"ShorterThanTheHeader", Prefix(Autodesk({}), 31), nullptr},
        BadFileCase{"WrongSignature", Autodesk({.signature = {0x91, 0x19}}, Bytes(768, 0), {1}), kNotAutodesk},
        BadFileCase{"ShortWithAWrongSignature", {0x12, 0x34, 0x56}, kNotAutodesk},
        BadFileCase{"AnotherFormat", testing::ReadFileBytes(testing::DataFile("targa/rgb24_raw_top.tga")), kNotAutodesk},
        BadFileCase{"LargerThanTheAllocationLimit", Autodesk({.width = 65535, .height = 65535}), "Cannot create a bitmap of"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Where the program finds the reader ----

TEST(AutodeskRead, OpensThroughThePictureLoader) {
  // Starting the format library fills the list of file formats; it is stopped again at the end.
  StartFormatLibrary();
  const TFileFormatList& list = FileFormatList();
  for (const char* extension : {"cel", "pic"}) {
    const int index = list.IndexOfExt(extension);
    ASSERT_GE(index, 0) << extension;
    const auto& entry = *list.ExtensionEntries()[static_cast<size_t>(index)];
    EXPECT_EQ(entry.ClassEntry->ImageClass, ClassOf<TAutodeskGraphic>());
    EXPECT_EQ(entry.ClassEntry->ClassText, "Autodesk images");
    EXPECT_TRUE(entry.Kinds.contains(fkRaster));
  }
  // The upper-case PIC checks that the picture loader matches extensions regardless of case.
  for (const char* extension : {"cel", "PIC"}) {
    testing::ScratchDir dir;
    const std::string file = dir.File(std::string("picture.") + extension);
    testing::WriteFileBytes(file, testing::ReadFileBytes(testing::DataFile("autodesk/ramp_19x5.pic")));
    TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TAutodeskGraphic") << extension;
    EXPECT_EQ(picture.Graphic()->Width(), 19);
  }
  StopFormatLibrary();
}

}  // namespace
}  // namespace lumra
