#include "imaging/readers/psp.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/psp_codecs.h"
#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/reader_loading.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/reader_checks.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BadFileCase;
using testing::Row;

// ---- Writing files from the format's layout ----

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes Word(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8)}; }
Bytes Long(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) Append(out, part);
  return out;
}

// Runs of 3 to 127 bytes as 128 + n and the byte; everything else as literals of up to 127.
Bytes RunLengthPack(const Bytes& data) {
  Bytes out;
  for (size_t i = 0; i < data.size();) {
    size_t run = 1;
    while (i + run < data.size() && run < 127 && data[i + run] == data[i]) ++run;
    if (run >= 3) {
      Append(out, {uint8_t(128 + run), data[i]});
      i += run;
      continue;
    }
    const size_t length = std::min<size_t>(std::min<size_t>(run, 127), data.size() - i);
    out.push_back(uint8_t(length));
    out.insert(out.end(), data.begin() + i, data.begin() + i + length);
    i += length;
  }
  return out;
}

Bytes Deflate(const Bytes& data) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 9), Z_OK);
  out.resize(size);
  return out;
}

struct Channel {
  uint16_t type = 0;  // 0 composite, 1 red, 2 green, 3 blue
  Bytes rows{};       // unpacked
  uint16_t bitmapType = 0;
  std::optional<Bytes> packed{};  // the stored bytes as they are, instead of packing the rows
  std::optional<uint32_t> compressedLength{}, unpackedLength{};
};

struct Layer {
  uint8_t type = 0;  // version 3: 0 raster; later: 0 and 1 raster, 2 floating selection, 3 vector
  std::vector<Channel> channels{};
};

struct Psp {
  uint16_t version = 5;
  uint32_t width = 1, height = 1;
  uint16_t compression = 0;  // 0 none, 1 run-length, 2 deflate, 3 JPEG
  uint16_t bitDepth = 8;
  bool greyscale = false;
  std::optional<std::vector<TPaletteEntry>> palette{};
  std::vector<Layer> layers{};
  Bytes afterAttributes{};  // blocks between the attributes and the layer bank
  Bytes bankPrefix{};       // sub-blocks of the layer bank before the layers

  Bytes Block(uint16_t id, const Bytes& body) const {
    Bytes out = {'~', 'B', 'K', 0};
    Append(out, Word(id));
    if (version == 3) Append(out, Long(uint32_t(body.size())));
    Append(out, Long(uint32_t(body.size())));
    Append(out, body);
    return out;
  }

  // Versions above 3 precede sub-structures with their length.
  Bytes Chunk(const Bytes& body) const { return version == 3 ? body : Cat({Long(uint32_t(body.size() + 4)), body}); }

  Bytes Pack(const Bytes& rows) const {
    return compression == 1 ? RunLengthPack(rows) : compression == 2 ? Deflate(rows) : rows;
  }

  Bytes ChannelBlock(const Channel& channel) const {
    const Bytes packed = channel.packed ? *channel.packed : Pack(channel.rows);
    Bytes info = Cat({Long(channel.compressedLength.value_or(uint32_t(packed.size()))),
                      Long(channel.unpackedLength.value_or(uint32_t(channel.rows.size()))), Word(channel.bitmapType),
                      Word(channel.type)});
    return Block(5, Cat({version == 3 ? Bytes{} : Long(16), info, packed}));
  }

  Bytes LayerBlock(const Layer& layer) const {
    Bytes info(115, 0);
    info[0] = layer.type;
    const Bytes name = {'L', 'a', 'y', 'e', 'r'};
    Bytes body;
    if (version == 3) {
      body = name;
      body.resize(256, 0);
      Append(body, Cat({info, Word(1), Word(uint32_t(layer.channels.size()))}));
    } else {
      body = Cat({Chunk(Cat({Word(uint32_t(name.size())), name, info})),
                  Chunk(Cat({Word(1), Word(uint32_t(layer.channels.size()))}))});
    }
    for (const Channel& channel : layer.channels) Append(body, ChannelBlock(channel));
    return Block(4, body);
  }

  Bytes Attributes() const {
    Bytes raw = Cat({Long(width), Long(height), Bytes(8, 0), Bytes{1}, Word(compression), Word(bitDepth), Word(1),
                     Long(bitDepth <= 16 ? 1u << bitDepth : 0), Bytes{uint8_t(greyscale)}});
    raw.resize(42, 0);
    return Block(0, Chunk(raw));
  }

  Bytes PaletteBlock() const {
    Bytes entries = Long(uint32_t(palette->size()));
    for (const TPaletteEntry& entry : *palette) Append(entries, {entry.peBlue, entry.peGreen, entry.peRed, 0});
    return Block(2, Chunk(entries));
  }

  Bytes File() const {
    Bytes file = {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ', 'P', 'r', 'o', ' ',
                  'I', 'm', 'a', 'g', 'e', ' ', 'F', 'i', 'l', 'e', '\n', 0x1A};
    file.resize(32, 0);
    Append(file, Cat({Word(version), Word(0), Attributes(), afterAttributes}));
    if (palette) Append(file, PaletteBlock());
    Bytes bank = bankPrefix;
    for (const Layer& layer : layers) Append(bank, LayerBlock(layer));
    if (!layers.empty() || !bankPrefix.empty()) Append(file, Block(3, bank));
    return file;
  }
};

std::unique_ptr<TPSPGraphic> Load(const Bytes& file) { return testing::LoadBytes<TPSPGraphic>(file); }
std::unique_ptr<TPSPGraphic> Load(const Psp& psp) { return Load(psp.File()); }

Bytes Rows(const TBitmap& bitmap) {
  Bytes all;
  for (int y = 0; y < bitmap.Height(); ++y) Append(all, Row(bitmap, y));
  return all;
}

// ---- Pictures and what the bitmap should hold ----

// Sample c of pixel (x, y), below 2^bits: a run on the left, noise on the right.
uint8_t Sample(int x, int y, int c, int bits) {
  const int value = x < 6 ? 3 * c + 1 : (x * 37 + y * 11 + c * 5 + x * y) % 251;
  return uint8_t(value & ((1 << bits) - 1));
}

// A channel's rows as the format stores them: (width + 7) div 8 bytes per row for 1 bit,
// width div 2 + 1 for 4 bits, width for 8 bits.
Bytes ChannelRows(int width, int height, int bits, int c) {
  const size_t rowBytes = bits == 1 ? (width + 7) / 8 : bits == 4 ? width / 2 + 1 : width;
  Bytes rows(rowBytes * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t value = Sample(x, y, c, bits);
      uint8_t* row = rows.data() + y * rowBytes;
      if (bits == 8) row[x] = value;
      if (bits == 4) row[x / 2] |= uint8_t(x % 2 == 0 ? value << 4 : value);
      if (bits == 1) row[x / 8] |= uint8_t(value << (7 - x % 8));
    }
  }
  return rows;
}

// What the bitmap's rows hold, padding left out: packed indices, or blue, green, red.
Bytes ExpectedRows(int width, int height, int bitDepth) {
  if (bitDepth != 24) {
    Bytes rows;
    const Bytes plane = ChannelRows(width, height, bitDepth, 0);
    const size_t planeRow = plane.size() / height, used = (size_t(width) * bitDepth + 7) / 8;
    for (int y = 0; y < height; ++y) rows.insert(rows.end(), plane.begin() + y * planeRow, plane.begin() + y * planeRow + used);
    return rows;
  }
  Bytes rows;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) Append(rows, {Sample(x, y, 2, 8), Sample(x, y, 1, 8), Sample(x, y, 0, 8)});
  }
  return rows;
}

std::vector<Channel> ColorChannels(int width, int height) {
  std::vector<Channel> channels;
  for (uint16_t c = 0; c < 3; ++c) channels.push_back({.type = uint16_t(c + 1), .rows = ChannelRows(width, height, 8, c)});
  return channels;
}

// ---- Every version, compression and channel layout ----

enum Layout { Mono1, Palette4, Palette8, Grey8, Color24 };

class PspLayouts : public ::testing::TestWithParam<std::tuple<int, int, Layout>> {};

TEST_P(PspLayouts, DecodesEveryPixel) {
  const auto [version, compression, layout] = GetParam();
  constexpr int kWidth = 13, kHeight = 5;  // odd, and not a whole number of bytes at 1 or 4 bits
  const int bits = layout == Mono1 ? 1 : layout == Palette4 ? 4 : layout == Color24 ? 24 : 8;
  Psp psp{.version = uint16_t(version), .width = kWidth, .height = kHeight, .compression = uint16_t(compression),
          .bitDepth = uint16_t(bits), .greyscale = layout == Grey8};
  if (layout == Color24) {
    psp.layers = {{.channels = ColorChannels(kWidth, kHeight)}};
  } else {
    psp.layers = {{.channels = {{.type = 0, .rows = ChannelRows(kWidth, kHeight, bits, 0)}}}};
  }
  if (layout == Palette4 || layout == Palette8) {
    psp.palette = std::vector<TPaletteEntry>();
    for (int i = 0; i < (1 << bits); ++i) psp.palette->push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
  }

  const auto image = Load(psp);
  const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf8bit, pf24bit};
  EXPECT_EQ(image->PixelFormat(), formats[layout]);
  EXPECT_EQ(image->Width(), kWidth);
  EXPECT_EQ(image->Height(), kHeight);
  EXPECT_EQ(Rows(*image), ExpectedRows(kWidth, kHeight, bits));
  EXPECT_EQ(image->Properties.FormatVersion, uint32_t(version));
  const TCompressionKind kinds[] = {ckNone, ckRunLength, ckDeflate};
  EXPECT_EQ(image->Properties.CompressionKind, kinds[compression]);
  if (layout == Palette4 || layout == Palette8) {
    ASSERT_EQ(image->Palette().size(), size_t{1} << bits);
    EXPECT_EQ(image->Palette()[3], (TPaletteEntry{3, 252, 1, 0}));  // stored blue, green, red
  }
  if (layout == Grey8) {
    EXPECT_EQ(image->Palette()[200], (TPaletteEntry{200, 200, 200, 0}));
  }
}

std::string LayoutCaseName(const ::testing::TestParamInfo<std::tuple<int, int, Layout>>& info) {
  const char* layouts[] = {"Mono1", "Palette4", "Palette8", "Grey8", "Color24"};
  const char* compressions[] = {"Stored", "RunLength", "Deflate"};
  const auto [version, compression, layout] = info.param;
  return "V" + std::to_string(version) + compressions[compression] + layouts[layout];
}

INSTANTIATE_TEST_SUITE_P(All, PspLayouts,
                         ::testing::Combine(::testing::Values(3, 4, 6), ::testing::Values(0, 1, 2),
                                            ::testing::Values(Mono1, Palette4, Palette8, Grey8, Color24)),
                         LayoutCaseName);

// ---- Files written by a separate encoder (tests/data/README.md), checked against ImageMagick ----

TEST(PspFiles, MatchTheirSourcePictures) {
  if (!testing::HaveProgram("convert")) GTEST_SKIP() << "convert is not installed";
  const struct {
    const char* file;
    const char* source;
    TPixelFormat format;
  } cases[] = {
      {"rgb24_v3_rle.psp", "rgb_37x23.ppm", pf24bit},
      {"rgb24_v4_raw.psp", "rgb_37x23.ppm", pf24bit},
      {"rgb24_v5_lz77.psp", "rgb_37x23.ppm", pf24bit},
      {"palette8_v3_lz77.psp", "colors16_37x23.ppm", pf8bit},
      {"palette8_v5_rle.psp", "colors16_37x23.ppm", pf8bit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto image = testing::LoadDataFile<TPSPGraphic>(std::string("psp/") + c.file);
    EXPECT_EQ(image->PixelFormat(), c.format);
    EXPECT_EQ(image->Width(), 37);
    EXPECT_EQ(image->Height(), 23);
    const std::string source = testing::DataFile(std::string("psp/") + c.source);
    EXPECT_EQ(testing::OurRgb(*image), testing::ImageMagickPixels(source, "RGB"));
  }
}

TEST(PspFiles, OpenThroughThePictureLoader) {
  StartFormatLibrary();
  for (const char* extension : {"psp", "PSP"}) {
    testing::ScratchDir dir;
    const std::string file = dir.File(std::string("picture.") + extension);
    testing::WriteFileBytes(file, testing::ReadFileBytes(testing::DataFile("psp/rgb24_v5_lz77.psp")));
    TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TPSPGraphic");
    EXPECT_EQ(picture.Graphic()->Width(), 37);
  }
  StopFormatLibrary();
}

// ---- Details of the layout ----

// Rows of 4-bit channels lie width div 2 + 1 bytes apart, also for an even width, where the
// pixels take a byte less.
TEST(PspRead, FourBitRowDistance) {
  const Bytes rows = {0x12, 0x34, 0xFF, 0x56, 0x78, 0xEE, 0x9A, 0xBC};  // width 4: 3 bytes a row
  const auto image = Load(Psp{.width = 4, .height = 2, .bitDepth = 4, .layers = {{.channels = {{.rows = rows}}}}});
  EXPECT_EQ(Row(*image, 0), (Bytes{0x12, 0x34}));
  EXPECT_EQ(Row(*image, 1), (Bytes{0x56, 0x78}));
}

TEST(PspRead, Palettes) {
  const Layer pixels = {.channels = {{.rows = {0, 1, 2}}}};
  // More than 256 entries: the first 256 are taken.
  std::vector<TPaletteEntry> long_(300, TPaletteEntry{1, 2, 3, 0});
  long_[255] = {9, 8, 7, 0};
  auto image = Load(Psp{.width = 3, .palette = long_, .layers = {pixels}});
  ASSERT_EQ(image->Palette().size(), 256u);
  EXPECT_EQ(image->Palette()[255], (TPaletteEntry{9, 8, 7, 0}));

  // A grey image takes a grey ramp, unless it brings its own palette.
  image = Load(Psp{.width = 3, .greyscale = true, .layers = {pixels}});
  EXPECT_EQ(image->Palette()[2], (TPaletteEntry{2, 2, 2, 0}));
  image = Load(Psp{.width = 3, .greyscale = true, .palette = {{{5, 6, 7, 0}}}, .layers = {pixels}});
  EXPECT_EQ(image->Palette(), (TPalette{{5, 6, 7, 0}}));

  // A colour image has no use for one.
  image = Load(Psp{.bitDepth = 24, .palette = {{{5, 6, 7, 0}}}, .layers = {{.channels = ColorChannels(1, 1)}}});
  EXPECT_TRUE(image->Palette().empty());
}

TEST(PspRead, LayerChoice) {
  const Channel first = {.rows = {1, 2}}, second = {.rows = {3, 4}};
  // Version 3 draws layers of type 0 only; later versions types 0 and 1.
  auto image = Load(Psp{.version = 3, .width = 2, .layers = {{.type = 1, .channels = {first}}, {.channels = {second}}}});
  EXPECT_EQ(Row(*image, 0), (Bytes{3, 4}));
  for (uint8_t type : {0, 1}) {
    image = Load(Psp{.width = 2, .layers = {{.type = type, .channels = {first}}, {.channels = {second}}}});
    EXPECT_EQ(Row(*image, 0), (Bytes{1, 2})) << int(type);
  }
  // Floating selections and vector layers are passed over; with no raster layer the image stays black.
  image = Load(Psp{.width = 2, .layers = {{.type = 2, .channels = {first}}, {.type = 3, .channels = {first}},
                                          {.type = 1, .channels = {second}}}});
  EXPECT_EQ(Row(*image, 0), (Bytes{3, 4}));
  image = Load(Psp{.width = 2, .layers = {{.type = 3, .channels = {first}}}});
  EXPECT_EQ(Row(*image, 0), (Bytes{0, 0}));

  // A bank whose first sub-block is not a layer draws nothing.
  Psp notALayer{.width = 2, .layers = {{.channels = {first}}}};
  notALayer.bankPrefix = notALayer.Block(7, {1, 2, 3});
  EXPECT_EQ(Row(*Load(notALayer), 0), (Bytes{0, 0}));

  // Blocks the reader does not know are passed over, before the bank as inside none.
  Psp unknownBlocks{.width = 2, .layers = {{.channels = {second}}}};
  unknownBlocks.afterAttributes = Cat({unknownBlocks.Block(1, Bytes(40, '~')), unknownBlocks.Block(9, {})});
  EXPECT_EQ(Row(*Load(unknownBlocks), 0), (Bytes{3, 4}));
}

TEST(PspRead, Channels) {
  const auto color = [](std::vector<Channel> channels) {
    return Row(*Load(Psp{.width = 2, .bitDepth = 24, .layers = {{.channels = std::move(channels)}}}), 0);
  };
  // Composite and red fill the first plane; channels come in any order.
  EXPECT_EQ(color({{.type = 3, .rows = {30, 31}}, {.type = 0, .rows = {10, 11}}, {.type = 2, .rows = {20, 21}}}),
            (Bytes{30, 20, 10, 31, 21, 11}));
  // A later channel of a colour replaces an earlier one; a missing colour is 0.
  EXPECT_EQ(color({{.type = 1, .rows = {10, 11}}, {.type = 1, .rows = {12, 13}}}), (Bytes{0, 0, 12, 0, 0, 13}));
  // Channels of unknown colours are passed over with their data.
  EXPECT_EQ(color({{.type = 4, .rows = {99, 99}}, {.type = 2, .rows = {20, 21}}}), (Bytes{0, 20, 0, 0, 21, 0}));
  // So are masks: a transparency mask (bitmap type 1) is not the composite.
  const auto image = Load(Psp{.width = 2, .layers = {{.channels = {{.rows = {1, 2}},
                                                                    {.type = 0, .rows = {255, 0}, .bitmapType = 1}}}}});
  EXPECT_EQ(Row(*image, 0), (Bytes{1, 2}));
}

// Channels shorter than the image: what they lack stays black.
TEST(PspRead, ShortChannels) {
  for (uint16_t compression : {0, 1, 2}) {
    SCOPED_TRACE(compression);
    auto image = Load(Psp{.width = 3, .height = 2, .compression = compression,
                          .layers = {{.channels = {{.rows = {1, 2, 3, 4}}}}}});
    EXPECT_EQ(Rows(*image), (Bytes{1, 2, 3, 4, 0, 0}));
    // An uncompressed length that claims more than the data holds.
    image = Load(Psp{.width = 3, .height = 2, .compression = compression,
                     .layers = {{.channels = {{.rows = {1, 2, 3, 4}, .unpackedLength = 0xFFFFFFFF}}}}});
    EXPECT_EQ(Rows(*image), (Bytes{1, 2, 3, 4, 0, 0}));
    // One that claims less cuts the data.
    image = Load(Psp{.width = 3, .height = 2, .compression = compression,
                     .layers = {{.channels = {{.rows = {1, 2, 3, 4, 5, 6}, .unpackedLength = 2}}}}});
    EXPECT_EQ(Rows(*image), (Bytes{1, 2, 0, 0, 0, 0}));
  }
}

// Packets that cross the ends of rows, and channels longer than the reader's read-ahead.
TEST(PspRead, LongChannels) {
  constexpr int kWidth = 700, kHeight = 300;
  for (uint16_t compression : {0, 1, 2}) {
    SCOPED_TRACE(compression);
    Psp psp{.width = kWidth, .height = kHeight, .compression = compression, .bitDepth = 24,
            .layers = {{.channels = ColorChannels(kWidth, kHeight)}}};
    EXPECT_EQ(Rows(*Load(psp)), ExpectedRows(kWidth, kHeight, 24));
  }
  // One run of 127 bytes after another: every row of 100 starts inside a run.
  Bytes packed;
  for (int i = 0; i < 1000; ++i) Append(packed, {255, uint8_t(i)});
  const auto image = Load(Psp{.width = 100, .height = 1270, .compression = 1,
                              .layers = {{.channels = {{.rows = Bytes(127000), .packed = packed}}}}});
  EXPECT_EQ(image->ScanLine(1)[26], 0);
  EXPECT_EQ(image->ScanLine(1)[27], 1);
  EXPECT_EQ(image->ScanLine(1269)[99], uint8_t(999));
}

// ---- The run-length packets ----

Bytes Unpack(TPSPRLEDecoder& decoder, const Bytes& packed, size_t outputSize, size_t* consumed = nullptr) {
  Bytes out(outputSize, 0xEE);
  const uint8_t* source = packed.data();
  decoder.Decompress(source, out.data(), int(packed.size()), int(outputSize));
  if (consumed) *consumed = size_t(source - packed.data());
  out.resize(outputSize - decoder.OutputLeft());
  return out;
}

TEST(PspRunLength, Packets) {
  TPSPRLEDecoder decoder;
  size_t consumed = 0;
  // 131 repeats 3 times; 2 copies two bytes; 128 is a run of nothing, 0 an empty literal.
  EXPECT_EQ(Unpack(decoder, {131, 7, 2, 8, 9, 128, 5, 0, 1, 6}, 10, &consumed), (Bytes{7, 7, 7, 8, 9, 6}));
  EXPECT_EQ(consumed, 10u);
  EXPECT_EQ(decoder.OutputLeft(), 4u);

  // The output stops at its size; the rest of the packet comes with the next call.
  EXPECT_EQ(Unpack(decoder, {133, 4, 3, 1, 2, 3}, 3, &consumed), (Bytes{4, 4, 4}));
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(Unpack(decoder, {3, 1, 2, 3}, 3, &consumed), (Bytes{4, 4, 1}));
  EXPECT_EQ(consumed, 2u);
  // A literal cut by the end of the packed bytes goes on in the next piece.
  EXPECT_EQ(Unpack(decoder, {2, 3}, 5, &consumed), (Bytes{2, 3}));
  decoder.StartDecompression();
  // A run header without its value is left for the next piece.
  EXPECT_EQ(Unpack(decoder, {1, 9, 140}, 5, &consumed), (Bytes{9}));
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(decoder.OutputLeft(), 4u);
}

// ---- Signature and properties ----

TEST(PspRead, SignatureTest) {
  const auto recognised = [](const Bytes& file) {
    TMemoryStream stream(file);
    const bool result = TPSPGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  const Bytes file = Psp{}.File();
  EXPECT_TRUE(recognised(file));
  EXPECT_TRUE(recognised(Bytes(file.begin(), file.begin() + 37)));
  EXPECT_FALSE(recognised(Bytes(file.begin(), file.begin() + 36)));
  Bytes lower = file;
  std::transform(lower.begin(), lower.begin() + 25, lower.begin(), [](uint8_t c) { return uint8_t(std::tolower(c)); });
  EXPECT_TRUE(recognised(lower));
  Bytes other = file;
  other[24] = 'X';
  EXPECT_FALSE(recognised(other));
  EXPECT_FALSE(recognised(Psp{.version = 2}.File()));
  EXPECT_TRUE(recognised(Psp{.version = 3}.File()));
  EXPECT_FALSE(recognised(testing::ReadFileBytes(testing::DataFile("targa/rgb24_raw_top.tga"))));
}

TEST(PspRead, Properties) {
  struct Case {
    uint16_t bitDepth;
    bool greyscale;
    uint16_t compression;
    TPixelScheme scheme;
    uint8_t sampleBits, sampleCount, pixelBits;
    TCompressionKind kind;
  };
  const Case cases[] = {
      {24, true, 0, psRGB, 8, 3, 24, ckNone},        {8, true, 1, psGray, 8, 1, 8, ckRunLength},
      {8, false, 2, psIndexed, 8, 1, 8, ckDeflate},  {4, false, 3, psIndexed, 4, 1, 4, ckJpeg},
      {1, false, 4, psIndexed, 1, 1, 1, ckUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitDepth);
    TPSPGraphic psp;
    TMemoryStream stream(
        Psp{.version = 4, .width = 300, .height = 20, .compression = c.compression, .bitDepth = c.bitDepth,
            .greyscale = c.greyscale}.File());
    ASSERT_TRUE(psp.ReadProperties(stream, 0));
    EXPECT_EQ(psp.Properties.FormatVersion, 4u);
    EXPECT_EQ(psp.Properties.PixelWidth, 300);
    EXPECT_EQ(psp.Properties.PixelHeight, 20);
    EXPECT_EQ(psp.Properties.Scheme, c.scheme);
    EXPECT_EQ(psp.Properties.SampleBits, c.sampleBits);
    EXPECT_EQ(psp.Properties.SampleCount, c.sampleCount);
    EXPECT_EQ(psp.Properties.PixelBits, c.pixelBits);
    EXPECT_EQ(psp.Properties.CompressionKind, c.kind);
  }
}

// ---- Files that fail, each with a clear error and the reader left empty ----

class PspBadFile : public testing::BadFileTest {};

TEST_P(PspBadFile, FailsCleanly) {
  TPSPGraphic psp;
  testing::ExpectFailsCleanly(psp, GetParam(), Psp{.layers = {{.channels = {{.rows = {1}}}}}}.File());
}

Bytes Truncated(const Psp& psp, size_t cut) {
  Bytes file = psp.File();
  file.resize(file.size() - cut);
  return file;
}

constexpr const char* kNotPsp = "Cannot load image. Invalid or unexpected PSP image format.";
constexpr const char* kBadColors = "Invalid color format in PSP file.";
constexpr const char* kBadCompression = "Cannot load image. The compression scheme is not supported for PSP files.";
const Psp kColor{.bitDepth = 24, .layers = {{.channels = ColorChannels(1, 1)}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PspBadFile,
    ::testing::Values(
        BadFileCase{"NotPsp", testing::ReadFileBytes(testing::DataFile("targa/rgb24_raw_top.tga")), kNotPsp},
        BadFileCase{"FileHeaderOnly", Truncated(Psp{}, Psp{}.File().size() - 37), nullptr},
        BadFileCase{"VersionTwo", Psp{.version = 2}.File(), kNotPsp},
        BadFileCase{"SixteenBits", Psp{.bitDepth = 16}.File(), kBadColors},
        BadFileCase{"TwoBits", Psp{.bitDepth = 2}.File(), kBadColors},
        BadFileCase{"DepthThatWrapsToEight", Psp{.bitDepth = 264}.File(), kBadColors},
        BadFileCase{"Jpeg", Psp{.compression = 3}.File(), kBadCompression},
        BadFileCase{"UnknownCompression", Psp{.compression = 9}.File(), kBadCompression},
        BadFileCase{"NoWidth", Psp{.width = 0}.File(), kNotPsp},
        BadFileCase{"NegativeHeight", Psp{.height = 0x80000000}.File(), kNotPsp},
        BadFileCase{"LargerThanTheAllocationLimit", Psp{.width = 0x7FFFFFFF, .height = 0x7FFFFFFF}.File(),
                    "Cannot create a bitmap of"},
        BadFileCase{"CutInTheChannelInfo", Truncated(kColor, 9), nullptr},
        BadFileCase{"CutInABlockHeader", Cat({Psp{}.File(), {'~', 'B', 'K'}}), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Hostile files that still load: whatever lies, no read goes past the data ----

TEST(PspHostile, LyingLengths) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes firstRow;
  };
  Psp hugeBlock{.width = 2, .layers = {{.channels = {{.rows = {1, 2}}}}}};
  hugeBlock.afterAttributes = hugeBlock.Block(9, {});
  Bytes hugeBlockFile = hugeBlock.File();
  // The unknown block says it runs far past the end of the file: nothing after it is read.
  std::fill_n(hugeBlockFile.begin() + 36 + 10 + 46 + 6, 4, 0xFF);

  Psp hugeCompressed{.width = 2, .compression = 2, .layers = {{.channels = {{.rows = {1, 2}, .compressedLength = 0xFFFFFFF0}}}}};
  Psp hugeRunLength{.width = 2, .compression = 1, .layers = {{.channels = {{.rows = {1, 2}, .compressedLength = 0x7FFFFFFF}}}}};
  Psp corruptDeflate{.width = 2, .compression = 2, .layers = {{.channels = {{.rows = {1, 2}, .packed = Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF}}}}}};
  Psp wrongDictionary{.width = 2, .compression = 2, .layers = {{.channels = {{.rows = {1, 2}, .packed = Bytes{0x78, 0xBB, 0, 0, 0, 1, 0xFF}}}}}};
  Psp emptyChannel{.width = 2, .compression = 1, .layers = {{.channels = {{.rows = {1, 2}, .packed = Bytes{}}}}}};
  Psp runOfNothing{.width = 2, .compression = 1, .layers = {{.channels = {{.rows = {1, 2}, .packed = Bytes{128, 5, 0, 0, 130, 9}}}}}};

  const Case cases[] = {
      {"BlockPastTheEnd", hugeBlockFile, {0, 0}},
      {"CompressedLengthPastTheFile", hugeCompressed.File(), {1, 2}},
      {"RunLengthPastTheFile", hugeRunLength.File(), {1, 2}},
      {"CorruptDeflate", corruptDeflate.File(), {0, 0}},
      {"DeflateWantsADictionary", wrongDictionary.File(), {0, 0}},
      {"EmptyChannel", emptyChannel.File(), {0, 0}},
      {"RunsOfNothingAndEmptyLiterals", runOfNothing.File(), {9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = Load(c.file);
    EXPECT_EQ(Row(*image, 0), c.firstRow);
  }
}

size_t Find(const Bytes& file, const Bytes& needle) {
  return size_t(std::search(file.begin(), file.end(), needle.begin(), needle.end()) - file.begin());
}

TEST(PspHostile, LyingCounts) {
  // A channel count far above the channels there are: the file ends inside the next header.
  Bytes file = Psp{.width = 2, .layers = {{.channels = {{.rows = {1, 2}}}}}}.File();
  const size_t countAt = file.size() - (10 + 16 + 2) - 2;  // the word before the channel block
  file[countAt] = 0xFF;
  file[countAt + 1] = 0xFF;
  EXPECT_THROW(Load(file), EReadError);

  // A palette that claims four billion entries: 256 are read, and they must be there.
  // (The count follows the palette block's header and its chunk length.)
  const auto paletteCountAt = [](const Bytes& file) { return Find(file, {'~', 'B', 'K', 0, 2, 0}) + 6 + 4 + 4; };
  file = Psp{.width = 2, .palette = std::vector<TPaletteEntry>(256, TPaletteEntry{1, 2, 3, 0}),
             .layers = {{.channels = {{.rows = {1, 2}}}}}}.File();
  std::fill_n(file.begin() + paletteCountAt(file), 4, 0xFF);
  EXPECT_EQ(Load(file)->Palette().size(), 256u);
  file = Psp{.width = 2, .palette = std::vector<TPaletteEntry>(3)}.File();
  std::fill_n(file.begin() + paletteCountAt(file), 4, 0xFF);
  EXPECT_THROW(Load(file), EReadError);

  // A layer name that runs past the end of the file.
  file = Psp{.width = 2, .layers = {{.channels = {{.rows = {1, 2}}}}}}.File();
  file[Find(file, {5, 0, 'L', 'a', 'y'}) + 1] = 0x40;
  EXPECT_THROW(Load(file), EReadError);
}

}  // namespace
}  // namespace lumra
