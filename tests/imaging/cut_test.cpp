#include "imaging/readers/cut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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
using testing::Raises;

// ---- Building files by hand ----

void AppendWord(Bytes& out, uint16_t value) { out.insert(out.end(), {uint8_t(value), uint8_t(value >> 8)}); }

// A coded row: the length word (the packets' byte count, end marker included, as writers
// store it), then the packets as given.
Bytes Row(const Bytes& packets) {
  Bytes row;
  AppendWord(row, static_cast<uint16_t>(packets.size()));
  row.insert(row.end(), packets.begin(), packets.end());
  return row;
}

// The 6-byte header, then the parts as they are.
Bytes Cut(uint16_t width, uint16_t height, std::initializer_list<Bytes> parts = {}) {
  Bytes file;
  AppendWord(file, width);
  AppendWord(file, height);
  AppendWord(file, 0);
  for (const Bytes& part : parts) file.insert(file.end(), part.begin(), part.end());
  return file;
}

// Packs pixels as an encoder would: runs of 3 or more as run packets, the rest as literals,
// neither longer than 127.
Bytes PackRow(const uint8_t* pixels, size_t count) {
  const auto runAt = [&](size_t i) {
    size_t run = 1;
    while (i + run < count && run < 127 && pixels[i + run] == pixels[i]) ++run;
    return run;
  };
  Bytes packets;
  for (size_t i = 0; i < count;) {
    if (const size_t run = runAt(i); run >= 3) {
      packets.insert(packets.end(), {uint8_t(0x80 | run), pixels[i]});
      i += run;
      continue;
    }
    size_t literal = 1;
    while (i + literal < count && literal < 127 && runAt(i + literal) < 3) ++literal;
    packets.push_back(static_cast<uint8_t>(literal));
    packets.insert(packets.end(), pixels + i, pixels + i + literal);
    i += literal;
  }
  packets.push_back(0);
  return Row(packets);
}

// A palette file: the header fields other readers look at (identifier, the largest index and
// the largest component values), entries of three little-endian words from offset 40, and the
// 512-byte blocks that entries never straddle. `countWord` is the stored largest index;
// `highByte` goes into each word's ignored upper half.
Bytes PaletteFile(const std::vector<TPaletteEntry>& colours, uint16_t countWord, uint8_t highByte = 0) {
  Bytes file(512, 0);
  file[0] = 'A';
  file[1] = 'H';
  file[12] = uint8_t(countWord);
  file[13] = uint8_t(countWord >> 8);
  for (size_t at : {14, 16, 18}) file[at] = 255;  // largest red, green and blue
  size_t offset = 40;
  for (const TPaletteEntry& colour : colours) {
    if (offset % 512 > 506) {
      offset = file.size();
      file.resize(file.size() + 512, 0);
    }
    for (uint8_t component : {colour.peRed, colour.peGreen, colour.peBlue}) {
      file[offset++] = component;
      file[offset++] = highByte;
    }
  }
  return file;
}

std::vector<TPaletteEntry> Colours(size_t count) {
  std::vector<TPaletteEntry> colours(count);
  for (size_t i = 0; i < count; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
  return colours;
}

std::unique_ptr<TCUTGraphic> Load(const Bytes& file) { return testing::LoadBytes<TCUTGraphic>(file); }

Bytes Pixels(const TBitmap& bitmap, int row) {
  const uint8_t* line = bitmap.ScanLine(row);
  return Bytes(line, line + bitmap.Width());
}

Bytes Pixels(const TBitmap& bitmap) {
  Bytes all;
  for (int row = 0; row < bitmap.Height(); ++row) {
    const Bytes line = Pixels(bitmap, row);
    all.insert(all.end(), line.begin(), line.end());
  }
  return all;
}

TPalette GreyRamp() {
  TPalette ramp(256);
  for (size_t i = 0; i < 256; ++i) ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return ramp;
}

// ---- The row decoder ----

struct DecoderCase {
  const char* name;
  Bytes packed;
  int width;
  Bytes row;        // the row afterwards (it starts filled with 0xEE)
  size_t consumed;  // bytes of `packed` used
  bool ended;       // the end marker was read
};

class CUTDecoder : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(CUTDecoder, DecodesOneRow) {
  const DecoderCase& c = GetParam();
  TCUTRLEDecoder decoder;
  Bytes row(static_cast<size_t>(c.width) + 4, 0xEE);  // room beyond the row shows stray writes
  const uint8_t* source = c.packed.data();
  decoder.Decompress(source, row.data(), static_cast<int>(c.packed.size()), c.width);
  Bytes expected = c.row;
  expected.resize(row.size(), 0xEE);
  EXPECT_EQ(row, expected);
  EXPECT_EQ(static_cast<size_t>(source - c.packed.data()), c.consumed);
  EXPECT_EQ(decoder.RowEnded(), c.ended);
}

// Every case starts with a length word, which is never checked.
INSTANTIATE_TEST_SUITE_P(
    Packets, CUTDecoder,
    ::testing::Values(
        DecoderCase{"Literals", {9, 0, 3, 1, 2, 3, 0, 77}, 3, {1, 2, 3}, 7, true},
        DecoderCase{"Run", {0, 0, 0x84, 5, 0}, 4, {5, 5, 5, 5}, 5, true},
        DecoderCase{"ZeroRunWritesNothing", {0, 0, 0x80, 9, 0x82, 4, 0}, 2, {4, 4}, 7, true},
        DecoderCase{"Mixed", {0, 0, 0x82, 7, 2, 8, 9, 0x81, 1, 0}, 5, {7, 7, 8, 9, 1}, 10, true},
        DecoderCase{"ShortRowKeepsTheRest", {0, 0, 1, 6, 0}, 3, {6, 0xEE, 0xEE}, 5, true},
        // Packets that run past the row are cut at its end and still read to the marker.
        DecoderCase{"RunOverrunsTheRow", {0, 0, 0xFF, 3, 0x85, 4, 0, 99}, 4, {3, 3, 3, 3}, 7, true},
        DecoderCase{"LiteralOverrunsTheRow", {0, 0, 2, 1, 2, 4, 3, 4, 5, 6, 0}, 3, {1, 2, 3}, 11, true},
        // Data that ends first: what was there is kept, the row is not finished.
        DecoderCase{"EndsInsideALiteral", {0, 0, 5, 1, 2}, 5, {1, 2, 0xEE, 0xEE, 0xEE}, 5, false},
        DecoderCase{"EndsBeforeARunValue", {0, 0, 2, 1, 2, 0x83}, 5, {1, 2, 0xEE, 0xEE, 0xEE}, 6, false},
        DecoderCase{"EndsInsideTheLengthWord", {4}, 2, {0xEE, 0xEE}, 1, false},
        DecoderCase{"NothingAtAll", {}, 2, {0xEE, 0xEE}, 0, false},
        DecoderCase{"NoRoomAtAll", {0, 0, 2, 1, 2, 0}, 0, {}, 6, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CUTDecoderPieces, ARowFedInPiecesDecodesAsAWhole) {
  const Bytes packed = {17, 0, 3, 1, 2, 3, 0x80, 4, 0x85, 9, 0x81, 6, 2, 7, 8, 0, /* next row */ 0, 0};
  const int width = 10;
  for (size_t piece : {1u, 2u, 3u, 5u, 16u}) {
    SCOPED_TRACE(::testing::Message() << "pieces of " << piece);
    TCUTRLEDecoder decoder;
    Bytes row(width, 0);
    const uint8_t* source = packed.data();
    const uint8_t* const end = packed.data() + packed.size();
    while (!decoder.RowEnded() || source == packed.data()) {
      ASSERT_LT(source, end);
      decoder.Decompress(source, row.data(), static_cast<int>(std::min<size_t>(piece, end - source)), width);
    }
    EXPECT_EQ(row, (Bytes{1, 2, 3, 9, 9, 9, 9, 9, 6, 7}));
    EXPECT_EQ(source - packed.data(), 16);
  }

  // After the marker the next call begins a new row; StartDecompression drops an unfinished one.
  TCUTRLEDecoder decoder;
  Bytes row(2, 0);
  const Bytes unfinished = {0, 0, 0x82};
  const uint8_t* source = unfinished.data();
  decoder.Decompress(source, row.data(), 3, 2);
  decoder.StartDecompression();
  const Bytes fresh = {0, 0, 1, 5, 0};
  source = fresh.data();
  decoder.Decompress(source, row.data(), 5, 2);
  EXPECT_EQ(row, (Bytes{5, 0}));
  EXPECT_TRUE(decoder.RowEnded());
}

// ---- The reader ----

TEST(CUTRead, PropertiesAndRows) {
  const Bytes file = Cut(3, 2, {Row({0x83, 4, 0}), Row({3, 7, 8, 9, 0})});
  TCUTGraphic cut;
  TMemoryStream header(file);
  EXPECT_TRUE(cut.ReadProperties(header, 0));
  EXPECT_EQ(header.Position(), 4);
  const TImageProperties& p = cut.Properties;
  EXPECT_EQ(p.PixelWidth, 3);
  EXPECT_EQ(p.PixelHeight, 2);
  EXPECT_EQ(p.Scheme, psIndexed);
  EXPECT_EQ(p.SampleBits, 8);
  EXPECT_EQ(p.SampleCount, 1);
  EXPECT_EQ(p.PixelBits, 8);
  EXPECT_EQ(p.CompressionKind, ckRunLength);

  const testing::ProgressRecorder progress(cut);
  TMemoryStream stream(file);
  cut.LoadFromStream(stream);
  std::vector<std::string> stages;
  int rowsReported = 0;
  for (const testing::ProgressEvent& event : progress.Events()) {
    if (event.stage == psRunning) ++rowsReported;
    else stages.push_back(event.message);
  }
  EXPECT_EQ(cut.PixelFormat(), pf8bit);
  EXPECT_EQ(Pixels(cut, 0), (Bytes{4, 4, 4}));  // top row first
  EXPECT_EQ(Pixels(cut, 1), (Bytes{7, 8, 9}));
  EXPECT_EQ(cut.Palette(), GreyRamp());  // a bare stream has no palette file
  EXPECT_EQ(stages, (std::vector<std::string>{gesTransfering, ""}));
  EXPECT_EQ(rowsReported, 2);
}

TEST(CUTRead, RowsAreFoundByTheirEndMarkersAlone) {
  // Length words that lie: rows are delimited by their end markers.
  Bytes first = {0xFF, 0xFF, 0x82, 1, 0}, second = {0x00, 0x00, 2, 2, 3, 0};
  const auto cut = Load(Cut(2, 2, {first, second}));
  EXPECT_EQ(Pixels(*cut), (Bytes{1, 1, 2, 3}));
}

Bytes Concat(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Hostile rows: writes stay inside the bitmap, rows after a too-long one stay in place, and
// whatever the data does not reach is black.
TEST(CUTRead, RowsThatDoNotFitOrEndEarly) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes pixels;
  };
  const Case cases[] = {
      {"RunPastTheRow", Cut(2, 2, {Row({0xFF, 5, 0}), Row({2, 6, 7, 0})}), {5, 5, 6, 7}},
      {"LiteralPastTheRow", Cut(2, 2, {Row({4, 1, 2, 3, 4, 0}), Row({0x82, 8, 0})}), {1, 2, 8, 8}},
      {"ShortRow", Cut(3, 2, {Row({1, 9, 0}), Row({0x83, 2, 0})}), {9, 0, 0, 2, 2, 2}},
      {"DataEndsInARow", Cut(2, 3, {Row({0x82, 3, 0}), Bytes{0, 0, 5, 4}}), {3, 3, 4, 0, 0, 0}},
      {"NoRowsAtAll", Cut(2, 2), {0, 0, 0, 0}},
      {"HeaderWithoutTheLastWord", Bytes{2, 0, 1, 0}, {0, 0}},
      {"ZeroRunsOnly", Cut(1, 2, {Row(Bytes(2000, 0x80)), Row({0x81, 6, 0})}), {0, 0}},
      // The body is read in pieces; a row may span several.
      {"ARowLongerThanAReadPiece", Cut(1, 2, {Row(Concat(Bytes(600000, 0x80), {0x81, 7, 0})), Row({0x81, 8, 0})}),
       {7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cut = Load(c.file);
    EXPECT_EQ(Pixels(*cut), c.pixels);
  }
  // A side of 0 is an empty image, whatever follows.
  EXPECT_TRUE(Load(Cut(0, 3, {Row({0x83, 1, 0})}))->Empty());
  EXPECT_TRUE(Load(Cut(3, 0, {Row({0x83, 1, 0})}))->Empty());
}

// Files that must fail, each with a clear error and the reader left empty.
struct BadFileCase {
  const char* name;
  Bytes file;
  Bytes palette;  // written beside the image when not empty
  testing::FailureCheck expectFailure;
};

class CUTBadFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(CUTBadFile, FailsCleanly) {
  testing::ScratchDir dir;
  const std::string image = dir.File("image.cut");
  testing::WriteFileBytes(image, GetParam().file);
  if (!GetParam().palette.empty()) testing::WriteFileBytes(dir.File("image.pal"), GetParam().palette);

  TCUTGraphic cut;
  TMemoryStream good(Cut(1, 1, {Row({1, 5, 0})}));
  cut.LoadFromStream(good);
  ASSERT_FALSE(cut.Empty());
  GetParam().expectFailure([&] { cut.LoadFromFile(image); });
  EXPECT_TRUE(cut.Empty());
  EXPECT_TRUE(cut.Palette().empty());
}

Bytes Truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

const Bytes kOnePixel = Cut(1, 1, {Row({1, 5, 0})});

INSTANTIATE_TEST_SUITE_P(
    Cases, CUTBadFile,
    ::testing::Values(
        BadFileCase{"ShorterThanTheSize", Bytes{1, 0, 1}, {}, Raises<EReadError>()},
        BadFileCase{"PaletteShorterThanABlock", kOnePixel, Truncated(PaletteFile(Colours(2), 1), 100),
                    Raises<EReadError>()},
        BadFileCase{"PaletteEndsInsideItsSecondBlock", kOnePixel, Truncated(PaletteFile(Colours(100), 99), 700),
                    Raises<EReadError>()},
        BadFileCase{"LargerThanTheAllocationLimit", Cut(65535, 65535, {Row({0xFF, 1, 0})}), {},
                    Raises<EOutOfResources>()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The palette file ----

struct PaletteCase {
  const char* name;
  Bytes paletteFile;
  TPalette expected;
};

TEST(CUTPalette, EntriesFromTheBlocks) {
  const auto firstEntries = [](const std::vector<TPaletteEntry>& colours, size_t count) {
    return TPalette(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(count));
  };
  const std::vector<TPaletteEntry> colours = Colours(300);
  // 1000 entries declared, 300 stored: only the blocks of the first 256 are read.
  Bytes declaresMore = PaletteFile(colours, 999);
  const PaletteCase cases[] = {
      {"SixteenEntries", PaletteFile(Colours(16), 15), firstEntries(colours, 16)},
      // Entry 77 ends the first block at offset 502; entry 78 starts the second one.
      {"AcrossBlocks", PaletteFile(Colours(100), 99), firstEntries(colours, 100)},
      {"AllThatPixelsCanIndex", PaletteFile(colours, 299), firstEntries(colours, 256)},
      {"DeclaresMoreThanItHolds", declaresMore, firstEntries(colours, 256)},
      {"HighBytesIgnored", PaletteFile(Colours(3), 2, 0xAB), firstEntries(colours, 3)},
      {"CountWordWrapsToNone", PaletteFile(Colours(3), 65535), {}},
  };
  testing::ScratchDir dir;
  testing::WriteFileBytes(dir.File("image.cut"), Cut(2, 1, {Row({2, 1, 200, 0})}));
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFileBytes(dir.File("image.pal"), c.paletteFile);
    TCUTGraphic cut;
    cut.LoadFromFile(dir.File("image.cut"));
    EXPECT_EQ(cut.Palette(), c.expected);
    EXPECT_EQ(Pixels(cut), (Bytes{1, 200}));  // an index beyond a short palette stays as it is
  }
}

TEST(CUTPalette, FileNames) {
  const std::pair<const char*, const char*> names[] = {
      {"/a/image.cut", "/a/image.pal"},   {"/a/IMAGE.CUT", "/a/IMAGE.pal"},
      {"/a/image", "/a/image.pal"},       {"/a.b/image", "/a.b/image.pal"},
      {"/a/image.x.cut", "/a/image.x.pal"}, {"image.cut", "image.pal"},
  };
  for (const auto& [image, palette] : names) EXPECT_EQ(CUTPaletteFileName(image), palette) << image;
}

// The main window opens files as bare streams, the slideshow and the command line by name
// through the picture loader: only the latter find the palette file.
TEST(CUTPalette, OnlyLoadsByFileNameUseThePaletteFile) {
  testing::ScratchDir dir;
  const std::string image = dir.File("image.cut");
  testing::WriteFileBytes(image, Cut(2, 1, {Row({2, 0, 2, 0})}));
  testing::WriteFileBytes(dir.File("image.pal"), PaletteFile(Colours(3), 2));

  TCUTGraphic cut;
  TFileStream stream(image, fmOpenRead);
  cut.LoadFromStream(stream);
  EXPECT_EQ(cut.Palette(), GreyRamp());

  TPicture picture;
  {
    struct Library {
      Library() { StartFormatLibrary(); }
      ~Library() { StopFormatLibrary(); }
    } library;
    picture.LoadFromFile(image);
  }
  const auto* loaded = dynamic_cast<const TCUTGraphic*>(picture.Graphic());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Palette(), Colours(3));
  EXPECT_EQ(Pixels(*loaded), (Bytes{0, 2}));

  // The palette file went with that one load: the same reader given a bare stream is grey again.
  cut.LoadFromFile(image);
  EXPECT_EQ(cut.Palette(), Colours(3));
  EXPECT_TRUE(cut.PaletteFileName.empty());
  TFileStream again(image, fmOpenRead);
  cut.LoadFromStream(again);
  EXPECT_EQ(cut.Palette(), GreyRamp());

  // Without a palette file, or with something that is not a file under its name: grey.
  std::filesystem::remove(dir.File("image.pal"));
  cut.LoadFromFile(image);
  EXPECT_EQ(cut.Palette(), GreyRamp());
  std::filesystem::create_directory(dir.File("image.pal"));
  cut.LoadFromFile(image);
  EXPECT_EQ(cut.Palette(), GreyRamp());
}

// ---- Compared with ImageMagick ----

// A 301 x 23 picture: 8 rows with runs longer than a packet holds, 8 rows of noise, 7 rows
// of a gradient.
Bytes TestPicture(int width, int height) {
  Bytes pixels(static_cast<size_t>(width) * height);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t value;
      if (y < 8) {
        value = static_cast<uint8_t>(x < 150 ? 10 * y + 3 : 200 + x / 40);
      } else if (y < 16) {
        noise = noise * 1103515245u + 12345u;
        value = static_cast<uint8_t>(noise >> 16);
      } else {
        value = static_cast<uint8_t>(x + 3 * y);
      }
      pixels[static_cast<size_t>(y) * width + x] = value;
    }
  }
  return pixels;
}

Bytes EncodeCut(const Bytes& pixels, int width, int height) {
  Bytes file = Cut(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  for (int y = 0; y < height; ++y) {
    const Bytes row = PackRow(&pixels[static_cast<size_t>(y) * width], static_cast<size_t>(width));
    file.insert(file.end(), row.begin(), row.end());
  }
  return file;
}

Bytes OurRgba(const TBitmap& bitmap) {
  TBitmap copy;
  copy.Assign(bitmap);
  copy.SetPixelFormat(pf32bit);
  Bytes rgba;
  for (int y = 0; y < copy.Height(); ++y) {
    const uint8_t* line = copy.ScanLine(y);
    for (int x = 0; x < copy.Width(); ++x) {
      rgba.insert(rgba.end(), {line[4 * x + 2], line[4 * x + 1], line[4 * x], 255});
    }
  }
  return rgba;
}

class CUTWithImageMagick : public testing::ImageMagickTest<bool> {};

TEST_P(CUTWithImageMagick, DecodesAsImageMagickDoes) {
  const bool withPalette = GetParam();
  constexpr int kWidth = 301, kHeight = 23;
  const Bytes pixels = TestPicture(kWidth, kHeight);
  testing::ScratchDir dir;
  const std::string image = dir.File("picture.cut");
  testing::WriteFileBytes(image, EncodeCut(pixels, kWidth, kHeight));
  if (withPalette) testing::WriteFileBytes(dir.File("picture.pal"), PaletteFile(Colours(256), 255));

  TCUTGraphic cut;
  cut.LoadFromFile(image);
  ASSERT_EQ(cut.Width(), kWidth);
  ASSERT_EQ(cut.Height(), kHeight);
  EXPECT_EQ(Pixels(cut), pixels);
  EXPECT_EQ(cut.Palette(), withPalette ? Colours(256) : GreyRamp());
  const Bytes ours = OurRgba(cut);
  // ImageMagick finds the palette file beside the image by itself. The format is named:
  // ImageMagick guesses formats from the first bytes, and a CUT file's width may look like
  // another format's signature.
  EXPECT_TRUE(testing::SamePixels(ours, testing::ImageMagickRgba("CUT:" + image), kWidth));
}

INSTANTIATE_TEST_SUITE_P(Palette, CUTWithImageMagick, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithPaletteFile" : "Grey"; });

}  // namespace
}  // namespace lumra
