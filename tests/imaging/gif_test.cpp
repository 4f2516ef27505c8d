#include "imaging/readers/gif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/gif_codec.h"
#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BadFileCase;
using testing::RaisesStartingWith;
using testing::NetpbmRgb;
using testing::OurRgb;
using testing::SamePixels;

// ---- LZW data built by hand ----

// Codes packed least significant bit first, each with its own width.
class CodePacker {
 public:
  void Put(unsigned code, unsigned width) {
    bits_ |= uint64_t{code} << count_;
    count_ += width;
    for (; count_ >= 8; count_ -= 8, bits_ >>= 8) bytes_.push_back(static_cast<uint8_t>(bits_));
  }
  Bytes Done() {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
    count_ = 0;
    bits_ = 0;
    return bytes_;
  }

 private:
  Bytes bytes_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
};

Bytes PackCodes(std::initializer_list<std::pair<unsigned, unsigned>> codesAndWidths) {
  CodePacker packer;
  for (const auto& [code, width] : codesAndWidths) packer.Put(code, width);
  return packer.Done();
}

// A plain LZW encoder. It widens its codes exactly when the decoder reading them will, and
// when its table is full it either sends a clear code (as encoders do) or goes on with the
// table as it is (clearWhenFull false).
Bytes LzwEncode(const Bytes& indices, uint8_t minCodeSize, bool clearWhenFull = true) {
  const unsigned clear = 1u << minCodeSize;
  CodePacker out;
  std::map<std::pair<unsigned, uint8_t>, unsigned> table;
  unsigned next = 0, width = 0, decoderNext = 0, codesSinceClear = 0;
  const auto restart = [&] {
    out.Put(clear, width == 0 ? minCodeSize + 1u : width);
    table.clear();
    next = decoderNext = clear + 2;
    width = minCodeSize + 1u;
    codesSinceClear = 0;
  };
  const auto emit = [&](unsigned code) {
    out.Put(code, width);
    // The decoder adds an entry for every code but the first after a clear.
    if (codesSinceClear++ > 0 && decoderNext < 4096) {
      if (decoderNext == (1u << width) - 1 && width < 12) ++width;
      ++decoderNext;
    }
  };
  restart();
  if (!indices.empty()) {
    unsigned current = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
      const auto found = table.find({current, indices[i]});
      if (found != table.end()) {
        current = found->second;
        continue;
      }
      emit(current);
      if (next < 4096) {
        table[{current, indices[i]}] = next++;
      } else if (clearWhenFull) {
        restart();
      }
      current = indices[i];
    }
    emit(current);
  }
  out.Put(clear + 1, width);
  return out.Done();
}

Bytes Decode(const Bytes& packed, uint8_t minCodeSize, size_t outputSize, uint8_t fill = 0xEE) {
  Bytes out(outputSize, fill);
  TGIFLZWDecoder decoder(minCodeSize);
  const uint8_t* source = packed.data();
  decoder.Decompress(source, out.data(), static_cast<int>(packed.size()), static_cast<int>(outputSize));
  return out;
}

// Indices with runs and repeats, so that strings grow long and the table fills.
Bytes Pattern(size_t count, unsigned colors) {
  Bytes indices(count);
  uint32_t state = 12345;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    indices[i] = (i / 7) % 3 == 0 ? static_cast<uint8_t>((state >> 16) % colors) : static_cast<uint8_t>(i / 50 % colors);
  }
  return indices;
}

// ---- The decoder ----

TEST(GifLzwDecoder, SmallestCodeSize) {
  // Code size 2: clear 4, end 5, codes of 3 bits. "1 1 1 1 1 2" is 1, 6, 6, 2: the first 6 is
  // the table's next code, the last string followed by its own first byte ("1 1"). Defining
  // code 7 widens the codes after it to 4 bits.
  const Bytes packed = PackCodes({{4, 3}, {1, 3}, {6, 3}, {6, 3}, {2, 4}, {5, 4}});
  EXPECT_EQ(Decode(packed, 2, 6), (Bytes{1, 1, 1, 1, 1, 2}));
}

TEST(GifLzwDecoder, CodesWidenAfterTheTableReachesTheMask) {
  // Code size 2: entries 6 and 7 fill three bits; the code after the one that defined 7
  // comes with four bits.
  const Bytes packed = PackCodes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}});
  EXPECT_EQ(Decode(packed, 2, 5), (Bytes{0, 1, 2, 3, 0xEE}));
  // The same codes all of three bits decode differently: the width change is not optional.
  EXPECT_NE(Decode(PackCodes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {5, 3}}), 2, 5), (Bytes{0, 1, 2, 3, 0xEE}));
}

TEST(GifLzwDecoder, RoundTripsTheEncoderTable) {
  struct Case {
    const char* name;
    uint8_t minCodeSize;
    unsigned colors;
    size_t count;
    bool clearWhenFull;
  };
  const Case cases[] = {
      {"two colours", 2, 2, 5000, true},          {"sixteen colours", 4, 16, 20000, true},
      {"bytes, clears when full", 8, 256, 60000, true},
      {"bytes, full table kept at 12 bits", 8, 256, 60000, false},
      {"one colour, long strings", 8, 1, 200000, true},
      // Wider literals than bytes, as some encoders write; size 11 starts at 12 bits.
      {"code size 9", 9, 256, 60000, true},
      {"code size 10", 10, 256, 60000, true},
      {"code size 11", 11, 256, 60000, true},
      {"code size 11, full table kept", 11, 256, 60000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes indices = c.colors == 1 ? Bytes(c.count, 1) : Pattern(c.count, c.colors);
    EXPECT_EQ(Decode(LzwEncode(indices, c.minCodeSize, c.clearWhenFull), c.minCodeSize, c.count), indices);
  }
}

TEST(GifLzwDecoder, ResumesWhereTheLastCallStopped) {
  const Bytes indices = Pattern(30000, 256);
  const Bytes packed = LzwEncode(indices, 8);
  for (const auto& [inputStep, outputStep] : {std::pair<size_t, size_t>{1, 30000}, {30000, 1}, {7, 13}, {1000, 999}}) {
    SCOPED_TRACE(::testing::Message() << inputStep << " packed bytes, " << outputStep << " output bytes a call");
    TGIFLZWDecoder decoder(8);
    Bytes out(indices.size(), 0xEE);
    const uint8_t* source = packed.data();
    const uint8_t* const end = packed.data() + packed.size();
    size_t written = 0;
    while (written < out.size() && !decoder.Finished()) {
      const size_t available = std::min<size_t>(inputStep, static_cast<size_t>(end - source));
      const uint8_t* before = source;
      decoder.Decompress(source, out.data() + written, static_cast<int>(available),
                         static_cast<int>(std::min(outputStep, out.size() - written)));
      ASSERT_LE(source - before, static_cast<std::ptrdiff_t>(available));
      written += static_cast<size_t>(decoder.BytesWritten());
      if (decoder.BytesWritten() == 0 && source == end) break;
    }
    EXPECT_EQ(out, indices);
  }
}

TEST(GifLzwDecoder, CorruptCodesAreSkipped) {
  // Code size 2 (next code 6 after a clear). 7 lies beyond the table; after a clear, 6 has no
  // string before it to extend.
  EXPECT_EQ(Decode(PackCodes({{4, 3}, {1, 3}, {7, 3}, {2, 3}, {5, 3}}), 2, 3), (Bytes{1, 2, 0xEE}));
  EXPECT_EQ(Decode(PackCodes({{4, 3}, {6, 3}, {3, 3}, {5, 3}}), 2, 2), (Bytes{3, 0xEE}));
  // No clear code first: the table starts as after a clear.
  EXPECT_EQ(Decode(PackCodes({{2, 3}, {6, 3}, {5, 3}}), 2, 4), (Bytes{2, 2, 2, 0xEE}));
}

TEST(GifLzwDecoder, EndCodeEndsForGood) {
  TGIFLZWDecoder decoder(2);
  const Bytes packed = PackCodes({{4, 3}, {1, 3}, {5, 3}, {2, 3}});
  Bytes out(4, 0xEE);
  const uint8_t* source = packed.data();
  decoder.Decompress(source, out.data(), static_cast<int>(packed.size()), 4);
  EXPECT_TRUE(decoder.Finished());
  EXPECT_EQ(decoder.BytesWritten(), 1);
  decoder.Decompress(source, out.data() + 1, static_cast<int>(packed.data() + packed.size() - source), 3);
  EXPECT_EQ(out, (Bytes{1, 0xEE, 0xEE, 0xEE}));
  // A new stream starts over.
  decoder.StartDecompression();
  EXPECT_FALSE(decoder.Finished());
}

TEST(GifLzwDecoder, NeverWritesOrReadsPastItsLimits) {
  // One long string (a run of 3000) into outputs far shorter than it.
  const Bytes packed = LzwEncode(Bytes(3000, 9), 8);
  EXPECT_EQ(Decode(packed, 8, 5), Bytes(5, 9));
  Bytes out(10, 0xEE);
  TGIFLZWDecoder decoder(8);
  const uint8_t* source = packed.data();
  decoder.Decompress(source, out.data(), 3, 8);  // the clear code, one code and part of the next
  EXPECT_EQ(source, packed.data() + 3);
  EXPECT_EQ(out, (Bytes{9, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  decoder.Decompress(source, out.data(), 0, 0);
  EXPECT_EQ(decoder.BytesWritten(), 0);
}

TEST(GifLzwDecoder, WideLiteralsStandForTheirLowByte) {
  // Code size 9: clear 512, end 513, codes of 10 bits. Literal 300 is byte 44; code 514 is
  // "300 7" and its string repeats with the low bytes.
  const Bytes packed = PackCodes({{512, 10}, {300, 10}, {7, 10}, {514, 10}, {513, 10}});
  EXPECT_EQ(Decode(packed, 9, 4), (Bytes{44, 7, 44, 7}));
}

TEST(GifLzwDecoder, CodeSizesBeyondTwelveBitsDecodeNothing) {
  for (uint8_t size : {0, 12, 255}) {
    EXPECT_FALSE(TGIFLZWDecoder::CanDecode(size)) << int(size);
    TGIFLZWDecoder decoder(size);
    EXPECT_TRUE(decoder.Finished()) << int(size);
    const Bytes packed(64, 0x5A);
    EXPECT_EQ(Decode(packed, size, 16), Bytes(16, 0xEE)) << int(size);
  }
  for (uint8_t size = 1; size <= 11; ++size) EXPECT_TRUE(TGIFLZWDecoder::CanDecode(size)) << int(size);
}

// ---- GIF files built by hand ----

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes file;
  for (const Bytes& part : parts) file.insert(file.end(), part.begin(), part.end());
  return file;
}

void PutWord(Bytes& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Table flags for 2^(code + 1) colours; 0 colours: no table.
uint8_t TableFlags(unsigned colors) {
  if (colors == 0) return 0;
  uint8_t code = 0;
  while ((2u << code) < colors) ++code;
  return static_cast<uint8_t>(0x80 | code);
}

// Entry i of a table: red i, green 255 - i, blue `blue`.
Bytes ColorTable(unsigned colors, uint8_t blue) {
  Bytes table;
  for (unsigned i = 0; i < colors; ++i) table.insert(table.end(), {uint8_t(i), uint8_t(255 - i), blue});
  return table;
}

TPaletteEntry Entry(unsigned i, uint8_t blue) { return {uint8_t(i), uint8_t(255 - i), blue, 0}; }

constexpr uint8_t kGlobalBlue = 7;
constexpr uint8_t kLocalBlue = 99;

Bytes Header(uint16_t width, uint16_t height, unsigned globalColors, const char* signature = "GIF89a") {
  Bytes header(signature, signature + 6);
  PutWord(header, width);
  PutWord(header, height);
  header.insert(header.end(), {TableFlags(globalColors), 0, 0});
  return Join({header, ColorTable(globalColors, kGlobalBlue)});
}

Bytes ImageDescriptor(uint16_t width, uint16_t height, unsigned localColors = 0, bool interlaced = false) {
  Bytes descriptor = {','};
  PutWord(descriptor, 3);  // left and top: no effect
  PutWord(descriptor, 4);
  PutWord(descriptor, width);
  PutWord(descriptor, height);
  descriptor.push_back(static_cast<uint8_t>(TableFlags(localColors) | (interlaced ? 0x40 : 0)));
  return Join({descriptor, ColorTable(localColors, kLocalBlue)});
}

// Data in sub-blocks of blockSize bytes and the empty block that ends them.
Bytes SubBlocks(const Bytes& data, size_t blockSize = 255) {
  Bytes blocks;
  for (size_t at = 0; at < data.size(); at += blockSize) {
    const size_t length = std::min(blockSize, data.size() - at);
    blocks.push_back(static_cast<uint8_t>(length));
    blocks.insert(blocks.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  blocks.push_back(0);
  return blocks;
}

Bytes ImageData(const Bytes& indices, uint8_t minCodeSize = 8, size_t blockSize = 255) {
  return Join({{minCodeSize}, SubBlocks(LzwEncode(indices, minCodeSize), blockSize)});
}

Bytes Extension(uint8_t label, const Bytes& data) { return Join({{0x21, label}, SubBlocks(data)}); }

const Bytes kTrailer = {';'};

// Rows of `width` indices, top row first, reordered as an interlaced file stores them.
Bytes InterlacedOrder(const Bytes& rows, int width, int height) {
  Bytes stored;
  for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
    for (int y = start; y < height; y += step) {
      stored.insert(stored.end(), rows.begin() + y * width, rows.begin() + (y + 1) * width);
    }
  }
  return stored;
}

// Row y holds y * 10 + x.
Bytes NumberedRows(int width, int height) {
  Bytes rows;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) rows.push_back(static_cast<uint8_t>(y * 10 + x));
  }
  return rows;
}

// A whole file: a global table of 256 colours and one image.
Bytes SimpleGif(int width, int height, const Bytes& indices) {
  const auto w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
  return Join({Header(w, h, 256), ImageDescriptor(w, h), ImageData(indices), kTrailer});
}

std::unique_ptr<TGIFGraphic> Load(const Bytes& file) { return testing::LoadBytes<TGIFGraphic>(file); }

// The indices of every pixel, top row first.
Bytes Indices(const TBitmap& bitmap) {
  Bytes indices;
  for (int y = 0; y < bitmap.Height(); ++y) indices.insert(indices.end(), bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width());
  return indices;
}

// ---- Files made by other encoders, against netpbm's decoding ----

struct FixtureCase {
  const char* file;
  int width, height;
  uint32_t version;
  uint8_t sampleBits;
  bool interlaced;
};

class GifFixture : public ::testing::TestWithParam<FixtureCase> {
 protected:
  void SetUp() override {
    if (!testing::HaveProgram("giftopnm")) GTEST_SKIP() << "giftopnm is not installed";
  }
};

TEST_P(GifFixture, DecodesAsNetpbmDoes) {
  const FixtureCase& c = GetParam();
  const auto gif = testing::LoadDataFile<TGIFGraphic>(std::string("gif/") + c.file);
  EXPECT_EQ(gif->Width(), c.width);
  EXPECT_EQ(gif->Height(), c.height);
  EXPECT_EQ(gif->PixelFormat(), pf8bit);
  EXPECT_EQ(gif->Palette().size(), 1u << c.sampleBits);
  EXPECT_EQ(gif->Properties.FormatVersion, c.version);
  EXPECT_EQ(gif->Properties.Scheme, psIndexed);
  EXPECT_EQ(gif->Properties.SampleBits, c.sampleBits);
  EXPECT_EQ(gif->Properties.PixelBits, c.sampleBits);
  EXPECT_EQ(gif->Properties.CompressionKind, ckLZW);
  EXPECT_EQ(gif->Properties.IsInterlaced, c.interlaced);
  EXPECT_FALSE(gif->Properties.HasLocalPalette);
  // giftopnm decodes the file's first image.
  const Bytes theirs = NetpbmRgb("giftopnm", testing::DataFile(std::string("gif/") + c.file));
  EXPECT_TRUE(SamePixels(OurRgb(*gif), theirs, c.width, {.channels = 3}));
}

INSTANTIATE_TEST_SUITE_P(Files, GifFixture,
                         ::testing::Values(FixtureCase{"global_table.gif", 37, 23, 89, 8, false},
                                           FixtureCase{"colors16.gif", 37, 23, 89, 4, false},
                                           FixtureCase{"interlaced.gif", 37, 23, 89, 6, true},
                                           FixtureCase{"netpbm.gif", 37, 23, 87, 8, false},
                                           FixtureCase{"netpbm_interlaced.gif", 37, 23, 87, 5, true},
                                           FixtureCase{"width1.gif", 1, 19, 89, 3, false},
                                           FixtureCase{"animated.gif", 37, 23, 89, 6, false}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// A file whose image follows its global table directly, with the table moved into the image
// descriptor: the same picture from a local table.
Bytes WithLocalTable(const Bytes& globalFile) {
  const uint8_t flags = globalFile[10];
  const auto tableEnd = globalFile.begin() + 13 + static_cast<std::ptrdiff_t>(3 * (size_t{2} << (flags & 7)));
  EXPECT_EQ(*tableEnd, ',');
  Bytes file(globalFile.begin(), globalFile.begin() + 13);
  file[10] = 0;
  file.insert(file.end(), tableEnd, tableEnd + 10);  // the image descriptor
  file.back() = static_cast<uint8_t>(0x80 | (flags & 7));
  file.insert(file.end(), globalFile.begin() + 13, tableEnd);
  file.insert(file.end(), tableEnd + 10, globalFile.end());
  return file;
}

TEST(GifRead, LocalTableOfARealFile) {
  if (!testing::HaveProgram("giftopnm")) GTEST_SKIP() << "giftopnm is not installed";
  testing::ScratchDir dir;
  const std::string file = dir.File("local.gif");
  testing::WriteFileBytes(file, WithLocalTable(testing::ReadFileBytes(testing::DataFile("gif/netpbm.gif"))));
  TGIFGraphic gif;
  gif.LoadFromFile(file);
  EXPECT_TRUE(gif.Properties.HasLocalPalette);
  EXPECT_EQ(gif.Palette().size(), 256u);
  EXPECT_TRUE(SamePixels(OurRgb(gif), NetpbmRgb("giftopnm", file), 37, {.channels = 3}));
  EXPECT_EQ(OurRgb(gif), OurRgb(*testing::LoadDataFile<TGIFGraphic>("gif/netpbm.gif")));
}


// ---- Layouts built in the test ----

TEST(GifRead, ColorTables) {
  // A global table: its entries, all of them.
  auto gif = Load(SimpleGif(3, 2, {0, 1, 2, 3, 4, 255}));
  ASSERT_EQ(gif->Palette().size(), 256u);
  EXPECT_EQ(gif->Palette()[200], Entry(200, kGlobalBlue));
  EXPECT_EQ(Indices(*gif), (Bytes{0, 1, 2, 3, 4, 255}));

  // A local table of 16 after a global one of 256 replaces it, with its own entry count.
  gif = Load(Join({Header(3, 1, 256), ImageDescriptor(3, 1, 16), ImageData({1, 2, 15}), kTrailer}));
  ASSERT_EQ(gif->Palette().size(), 16u);
  EXPECT_EQ(gif->Palette()[15], Entry(15, kLocalBlue));
  EXPECT_TRUE(gif->Properties.HasLocalPalette);
  EXPECT_EQ(gif->Properties.SampleBits, 4);
  EXPECT_EQ(Indices(*gif), (Bytes{1, 2, 15}));

  // No table at all: the bitmap has no palette of its own (and shows greys).
  gif = Load(Join({Header(3, 1, 0), ImageDescriptor(3, 1), ImageData({1, 2, 3}), kTrailer}));
  EXPECT_TRUE(gif->Palette().empty());
  EXPECT_EQ(gif->PixelFormat(), pf8bit);
  EXPECT_EQ(gif->Properties.SampleBits, 8);
  EXPECT_EQ(Indices(*gif), (Bytes{1, 2, 3}));

  // Two colours and code size 2, as encoders write bilevel images.
  gif = Load(Join({Header(4, 1, 2), ImageDescriptor(4, 1), ImageData({1, 0, 0, 1}, 2), kTrailer}));
  EXPECT_EQ(gif->Palette(), (TPalette{Entry(0, kGlobalBlue), Entry(1, kGlobalBlue)}));
  EXPECT_EQ(Indices(*gif), (Bytes{1, 0, 0, 1}));
}

// Minimum code sizes above 8 decode with codes up to 12 bits, interlaced or not.
TEST(GifRead, WideMinimumCodeSizesDecode) {
  const Bytes rows = Pattern(40 * 30, 256);
  for (uint8_t size : {9, 10, 11}) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "code size " << int(size) << (interlaced ? ", interlaced" : ""));
      const Bytes stored = interlaced ? InterlacedOrder(rows, 40, 30) : rows;
      const auto gif = Load(Join({Header(40, 30, 256), ImageDescriptor(40, 30, 0, interlaced),
                                  ImageData(stored, size), kTrailer}));
      EXPECT_EQ(Indices(*gif), rows);
    }
  }
}

TEST(GifRead, InterlacedRowsGoToTheirPlaces) {
  for (int height : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 23}) {
    SCOPED_TRACE(::testing::Message() << height << " rows");
    const Bytes rows = NumberedRows(3, height);
    const auto h = static_cast<uint16_t>(height);
    const auto gif = Load(Join({Header(3, h, 256), ImageDescriptor(3, h, 0, true),
                                ImageData(InterlacedOrder(rows, 3, height)), kTrailer}));
    EXPECT_TRUE(gif->Properties.IsInterlaced);
    EXPECT_EQ(Indices(*gif), rows);
  }
}

TEST(GifRead, SizeOfThePicture) {
  // The image's own size, not the screen's, and its position on the screen is not used.
  auto gif = Load(Join({Header(100, 50, 256), ImageDescriptor(2, 1), ImageData({7, 8}), kTrailer}));
  EXPECT_EQ(gif->Width(), 2);
  EXPECT_EQ(gif->Height(), 1);
  EXPECT_EQ(Indices(*gif), (Bytes{7, 8}));

  // A zero width or height takes the screen's.
  gif = Load(Join({Header(3, 2, 256), ImageDescriptor(0, 0), ImageData({1, 2, 3, 4, 5, 6}), kTrailer}));
  EXPECT_EQ(gif->Width(), 3);
  EXPECT_EQ(gif->Height(), 2);
  EXPECT_EQ(Indices(*gif), (Bytes{1, 2, 3, 4, 5, 6}));

  // Data split into sub-blocks of every length decodes the same.
  const Bytes rows = Pattern(40 * 30, 256);
  for (size_t blockSize : {1, 2, 100, 255}) {
    gif = Load(Join({Header(40, 30, 256), ImageDescriptor(40, 30), ImageData(rows, 8, blockSize), kTrailer}));
    EXPECT_EQ(Indices(*gif), rows) << blockSize << "-byte blocks";
  }
}

TEST(GifRead, TrailerBeforeAnyImage) {
  const auto gif = Load(Join({Header(3, 2, 256), Extension(0xFE, {'h', 'i'}), kTrailer, ImageDescriptor(3, 2),
                              ImageData({1, 2, 3, 4, 5, 6}), kTrailer}));
  EXPECT_TRUE(gif->Empty());
  EXPECT_EQ(gif->Properties.PixelWidth, 0);
}

TEST(GifRead, OnlyTheFirstImageCounts) {
  const Bytes control = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
  const auto gif = Load(Join({Header(2, 1, 256), control, ImageDescriptor(2, 1), ImageData({1, 2}), control,
                              ImageDescriptor(3, 1, 16), ImageData({3, 4, 5}), kTrailer}));
  EXPECT_EQ(gif->Width(), 2);
  EXPECT_EQ(gif->Palette().size(), 256u);
  EXPECT_FALSE(gif->Properties.HasLocalPalette);
  EXPECT_EQ(Indices(*gif), (Bytes{1, 2}));
}

// ---- Frames of an animation ----

TEST(GifFrames, CountAndDelays) {
  TGIFGraphic gif;
  TMemoryStream frames(testing::ReadFileBytes(testing::DataFile("gif/frames.gif")));
  EXPECT_EQ(gif.FrameDelays(frames), (std::vector<uint16_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(frames.Position(), 0);
  EXPECT_EQ(gif.ImageCount(frames), 5u);
  // Cut short inside the third frame's data: the frames that start before the cut count.
  Bytes cut = testing::ReadFileBytes(testing::DataFile("gif/frames.gif"));
  cut.resize(cut.size() * 2 / 3);
  TMemoryStream cutStream(cut);
  EXPECT_EQ(gif.ImageCount(cutStream), 3u);
  TMemoryStream single(testing::ReadFileBytes(testing::DataFile("gif/netpbm.gif")));
  EXPECT_EQ(gif.ImageCount(single), 1u);
}

// Each frame as shown: drawn over the frames before, which were disposed of as their graphic
// control says. ImageMagick restores "background" to the screen's background colour; we make
// the area transparent, as web browsers do.
TEST(GifFrames, ComposedAsTheyAreShown) {
  if (!testing::HaveProgram("convert")) GTEST_SKIP() << "convert is not installed";
  const std::string file = testing::DataFile("gif/frames.gif");
  const Bytes all = testing::ImageMagickPixels(file, "RGBA", {.operators = {"-coalesce"}});
  constexpr size_t kFrameBytes = 40 * 30 * 4;
  ASSERT_EQ(all.size(), 5 * kFrameBytes);
  TGIFGraphic gif;
  for (uint32_t frame = 1; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    Bytes expected(all.begin() + frame * kFrameBytes, all.begin() + (frame + 1) * kFrameBytes);
    if (frame >= 2) {  // the red frame's area, restored to background after it was shown
      for (int y = 5; y < 13; ++y) std::fill_n(expected.begin() + (y * 40 + 5) * 4, 10 * 4, 0);
    }
    gif.ImageIndex = frame;
    gif.LoadFromFile(file);
    EXPECT_EQ(gif.PixelFormat(), pf32bit);
    EXPECT_EQ(testing::OurRgba(gif), expected);
  }
  gif.ImageIndex = 5;
  try {
    gif.LoadFromFile(file);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Cannot load image. The GIF file holds no image number 6.");
  }
  EXPECT_TRUE(gif.Empty());
}

// Playing goes on from the frame on the screen: every frame as a fresh load composes it, then
// false at the end with the last frame kept. Loading anything else forgets where it stood.
TEST(GifFrames, PlayingDecodesEachFrameOnce) {
  const std::string file = testing::DataFile("gif/frames.gif");
  TMemoryStream stream(testing::ReadFileBytes(file));
  TGIFGraphic player;
  player.LoadFirstFrame(stream);
  EXPECT_EQ(player.PixelFormat(), pf32bit);
  EXPECT_EQ(player.Width(), 40);
  TGIFGraphic fresh;
  for (uint32_t frame = 1; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(player.LoadNextFrame(stream));
    fresh.ImageIndex = frame;
    fresh.LoadFromFile(file);
    EXPECT_EQ(testing::OurRgba(player), testing::OurRgba(fresh));
  }
  const Bytes last = testing::OurRgba(player);
  EXPECT_FALSE(player.LoadNextFrame(stream));
  EXPECT_EQ(testing::OurRgba(player), last);

  stream.SetPosition(0);
  player.LoadFromStream(stream);
  EXPECT_THROW(player.LoadNextFrame(stream), EInvalidGraphic);
}

// A frame whose data is broken ends playing: the next step raises instead of drawing on a
// screen that is half drawn.
TEST(GifFrames, PlayingStopsAtABrokenFrame) {
  Bytes bytes = testing::ReadFileBytes(testing::DataFile("gif/frames.gif"));
  TMemoryStream whole(bytes);
  TGIFGraphic player;
  player.LoadFirstFrame(whole);
  const int64_t secondFrame = whole.Position();
  bytes.resize(static_cast<size_t>(secondFrame) + 12);  // inside the second frame's descriptor
  TMemoryStream cut(bytes);
  player.LoadFirstFrame(cut);
  EXPECT_THROW(player.LoadNextFrame(cut), Exception);
  EXPECT_THROW(player.LoadNextFrame(cut), EInvalidGraphic);
}

// A fuzzed file of two frames whose image data goes on after the rows are full: the frame
// after it starts only after the empty block that ends that data, so there is no third.
TEST(GifFrames, DataBeyondTheRowsBelongsToItsFrame) {
  TGIFGraphic gif;
  const std::string file = testing::DataFile("gif/frames_fuzzed.gif");
  TMemoryStream stream(testing::ReadFileBytes(file));
  EXPECT_EQ(gif.ImageCount(stream), 2u);
  gif.ImageIndex = 1;
  gif.LoadFromFile(file);
  EXPECT_EQ(gif.Width(), 1);
  gif.ImageIndex = 2;
  EXPECT_THROW(gif.LoadFromFile(file), Exception);
}

TEST(GifRead, ExtensionsArePassedOver) {
  // Data holding both separator bytes, which must not be taken for separators.
  const Bytes tricky = {',', ';', 0x21, 0xF9, 1, ','};
  const Bytes name = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  struct Case {
    const char* name;
    Bytes before;
  };
  const Case cases[] = {
      {"graphic control", {0x21, 0xF9, 4, 1, 10, 0, ',', 0}},
      {"comment", Extension(0xFE, tricky)},
      {"application", Join({{0x21, 0xFF, 11}, name, {3, 1, 0, 0}, SubBlocks(tricky)})},
      {"plain text", Join({{0x21, 0x01, 12}, Bytes(12, ','), SubBlocks(tricky)})},
      {"unknown label", Extension(0x7A, tricky)},
      {"several", Join({Extension(0xFE, {1}), Extension(0x02, tricky), {0x21, 0xF9, 4, 0, 0, 0, 0, 0}})},
      {"stray bytes", {0x00, 0x42, 0xFF, 0x21, 0xFE, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto gif = Load(Join({Header(2, 1, 256), c.before, ImageDescriptor(2, 1), ImageData({5, 6}), kTrailer}));
    EXPECT_EQ(Indices(*gif), (Bytes{5, 6}));
  }
}

Bytes Cut(const Bytes& file, size_t length) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)); }

// Indices 1.., so that a decoded pixel never looks like one left at 0.
Bytes Numbered(size_t count) {
  Bytes indices(count);
  for (size_t i = 0; i < count; ++i) indices[i] = static_cast<uint8_t>(1 + i % 250);
  return indices;
}

// What the data does not reach is index 0, also in a reader that held a picture before.
TEST(GifRead, PixelsTheDataDoesNotReachAreIndexZero) {
  const Bytes rows = Numbered(5 * 4);
  const Bytes head = Join({Header(5, 4, 256), ImageDescriptor(5, 4)});
  const Bytes data = ImageData(rows);
  struct Case {
    const char* name;
    Bytes file;
    size_t decoded;  // pixels expected in place, in file order
  };
  const Case cases[] = {
      {"end code after 7 pixels", Join({head, {8}, SubBlocks(LzwEncode(Bytes(rows.begin(), rows.begin() + 7), 8))}), 7},
      {"stream ends inside the data", Join({head, Cut(data, 2 + 12)}), 9},
      {"empty data", Join({head, {8, 0}, kTrailer}), 0},
      {"stream ends after the code size", Join({head, {8}}), 0},
      {"block longer than the stream", Join({head, {8, 200}, Bytes(data.begin() + 2, data.begin() + 10)}), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFGraphic gif;
    TMemoryStream full(SimpleGif(5, 4, Bytes(20, 222)));
    gif.LoadFromStream(full);
    TMemoryStream stream(c.file);
    gif.LoadFromStream(stream);
    ASSERT_EQ(gif.Width(), 5);
    Bytes expected(rows.size(), 0);
    std::copy(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(c.decoded), expected.begin());
    EXPECT_EQ(Indices(gif), expected);
  }

  // Interlaced: rows of the passes not reached stay 0.
  const Bytes stored = InterlacedOrder(rows, 5, 4);
  const auto gif = Load(Join({Header(5, 4, 256), ImageDescriptor(5, 4, 0, true), {8},
                              SubBlocks(LzwEncode(Bytes(stored.begin(), stored.begin() + 12), 8))}));
  Bytes expected(rows.size(), 0);
  for (int y : {0, 2}) std::copy(rows.begin() + 5 * y, rows.begin() + 5 * y + 5, expected.begin() + 5 * y);
  expected[5 * 1] = rows[5 * 1];
  expected[5 * 1 + 1] = rows[5 * 1 + 1];
  EXPECT_EQ(Indices(*gif), expected);
}

TEST(GifRead, PropertiesOfTheHeader) {
  TGIFGraphic gif;
  TMemoryStream stream(Join({Header(5, 4, 256, "GIF87a"), Extension(0xFE, {1}), ImageDescriptor(0, 3, 16, true),
                             ImageData({1, 2, 3}), kTrailer}));
  ASSERT_TRUE(gif.ReadProperties(stream, 0));
  EXPECT_EQ(gif.Properties.FormatVersion, 87u);
  EXPECT_EQ(gif.Properties.PixelWidth, 5);
  EXPECT_EQ(gif.Properties.PixelHeight, 3);
  EXPECT_EQ(gif.Properties.Scheme, psIndexed);
  EXPECT_EQ(gif.Properties.SampleCount, 1);
  EXPECT_EQ(gif.Properties.SampleBits, 4);
  EXPECT_EQ(gif.Properties.PixelBits, 4);
  EXPECT_EQ(gif.Properties.CompressionKind, ckLZW);
  EXPECT_TRUE(gif.Properties.HasLocalPalette);
  EXPECT_TRUE(gif.Properties.IsInterlaced);

  struct Case {
    Bytes file;
    uint32_t version;
    uint8_t sampleBits;
    int width;
  };
  const Case cases[] = {
      {Join({Header(5, 4, 0, "gif89a"), ImageDescriptor(2, 1)}), 89, 8, 2},  // any case; no table
      {Join({Header(5, 4, 2, "GIF89a"), ImageDescriptor(2, 1)}), 89, 1, 2},
      {Join({Header(5, 4, 128, "GIF12z"), kTrailer}), 12, 7, 0},
  };
  for (const Case& c : cases) {
    TMemoryStream s(c.file);
    ASSERT_TRUE(gif.ReadProperties(s, 0));
    EXPECT_EQ(gif.Properties.FormatVersion, c.version);
    EXPECT_EQ(gif.Properties.SampleBits, c.sampleBits);
    EXPECT_EQ(gif.Properties.PixelBits, c.sampleBits);
    EXPECT_EQ(gif.Properties.PixelWidth, c.width);
    EXPECT_FALSE(gif.Properties.HasLocalPalette);
  }

  TMemoryStream notGif(Join({Header(5, 4, 0, "GIT89a"), kTrailer}));
  EXPECT_FALSE(gif.ReadProperties(notGif, 0));
  EXPECT_EQ(gif.Properties.PixelWidth, 0);
}

TEST(GifRead, SignatureTest) {
  const auto recognised = [](const Bytes& file) {
    TMemoryStream stream(file);
    const bool result = TGIFGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  const Bytes smallest = Join({Header(1, 1, 0), ImageDescriptor(1, 1), {2, 0}});
  ASSERT_EQ(smallest.size(), 25u);
  EXPECT_TRUE(recognised(smallest));
  EXPECT_TRUE(recognised(Join({Header(1, 1, 0, "gIf87a"), Bytes(10, 0)})));
  EXPECT_TRUE(recognised(testing::ReadFileBytes(testing::DataFile("gif/global_table.gif"))));
  EXPECT_FALSE(recognised(Bytes(smallest.begin(), smallest.begin() + 22)));
  EXPECT_FALSE(recognised(Join({Header(1, 1, 0, "GUF89a"), Bytes(10, 0)})));
  EXPECT_FALSE(recognised(testing::ReadFileBytes(testing::DataFile("pcx/rgb24.pcx"))));
}

TEST(GifRead, OpensThroughThePictureLoader) {
  StartFormatLibrary();
  const int index = FileFormatList().IndexOfExt("gif");
  ASSERT_GE(index, 0);
  const auto& entry = *FileFormatList().ExtensionEntries()[static_cast<size_t>(index)];
  EXPECT_EQ(entry.ClassEntry->ClassText, "CompuServe images");
  EXPECT_EQ(entry.Kinds, (TFormatKinds{fkRaster, fkMultiImage, fkAnimated}));
  for (const char* extension : {"gif", "GIF"}) {
    testing::ScratchDir dir;
    const std::string file = dir.File(std::string("picture.") + extension);
    testing::WriteFileBytes(file, testing::ReadFileBytes(testing::DataFile("gif/interlaced.gif")));
    TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TGIFGraphic") << extension;
    EXPECT_EQ(picture.Graphic()->Width(), 37);
  }
  StopFormatLibrary();
}

// Files that must fail, each with a clear error and the reader left empty.
class GifBadFile : public testing::BadFileTest {};

TEST_P(GifBadFile, FailsCleanly) {
  TGIFGraphic gif;
  testing::ExpectFailsCleanly(gif, GetParam(), SimpleGif(2, 1, {1, 2}));
  EXPECT_EQ(gif.Properties.PixelWidth, 0);
}

const Bytes kGoodHead = Header(2, 1, 4);
const char* const kReadError = "Stream read error in GIF file.";
const char* const kInvalidImage = "Cannot load image. Invalid or unexpected GIF image format.";
const testing::FailureCheck kCutShort = RaisesStartingWith<EReadError>(kReadError);
const testing::FailureCheck kNotAnImage = RaisesStartingWith<EInvalidGraphic>(kInvalidImage);

INSTANTIATE_TEST_SUITE_P(
    Cases, GifBadFile,
    ::testing::Values(
        BadFileCase{"NotGif", testing::ReadFileBytes(testing::DataFile("pcx/rgb24.pcx")), kNotAnImage},
        BadFileCase{"VersionNotDigits", Join({Header(2, 1, 4, "GIF8xa"), kTrailer}),
                    RaisesStartingWith<EConvertError>("'8x' is not a valid integer value.")},
        BadFileCase{"ShorterThanTheHeader", {'G', 'I', 'F', '8'}, kCutShort},
        BadFileCase{"ScreenDescriptorCut", Cut(kGoodHead, 10), kCutShort},
        BadFileCase{"GlobalTableCut", Cut(Header(2, 1, 256), 13 + 700), kCutShort},
        BadFileCase{"NoSeparator", Join({kGoodHead, Extension(0xFE, {1, 2}), {0x00, 0x17}}), kCutShort},
        BadFileCase{"ExtensionCut", Join({kGoodHead, {0x21, 0xFE, 10, 1, 2}}), kCutShort},
        BadFileCase{"ImageDescriptorCut", Join({kGoodHead, {',', 0, 0, 0, 0}}), kCutShort},
        BadFileCase{"LocalTableCut", Cut(Join({kGoodHead, ImageDescriptor(2, 1, 16)}), 13 + 12 + 10 + 40),
                    kCutShort},
        BadFileCase{"NoCodeSize", Join({kGoodHead, ImageDescriptor(2, 1)}), kCutShort},
        // Codes of 13 bits and more: nothing could be decoded.
        BadFileCase{"CodeSize0", Join({kGoodHead, ImageDescriptor(2, 1), {0}, SubBlocks(Bytes(40, 0x55)), kTrailer}),
                    kNotAnImage},
        BadFileCase{"CodeSize12", Join({kGoodHead, ImageDescriptor(2, 1), {12}, SubBlocks(Bytes(40, 0x55)), kTrailer}),
                    kNotAnImage},
        BadFileCase{"CodeSize255",
                    Join({kGoodHead, ImageDescriptor(2, 1), {255}, SubBlocks(Bytes(40, 0xFF)), kTrailer}),
                    kNotAnImage},
        BadFileCase{"LargerThanTheAllocationLimit",
                    Join({Header(65535, 65535, 4), ImageDescriptor(65535, 65535), ImageData({1}), kTrailer}),
                    RaisesStartingWith<EOutOfResources>("Cannot create a bitmap of")}),
    [](const auto& info) { return std::string(info.param.name); });

// Hostile data loads without harm: every pixel it does not define is 0.
TEST(GifRead, HostileImageData) {
  const Bytes head = Join({Header(6, 5, 256), ImageDescriptor(6, 5)});
  CodePacker packer;
  for (int i = 0; i < 3000; ++i) packer.Put(256, 9);
  const Bytes clears = packer.Done();
  struct Case {
    const char* name;
    Bytes data;  // what follows the image descriptor
  };
  const Case cases[] = {
      {"nothing but clear codes", Join({{8}, SubBlocks(clears), kTrailer})},
      {"codes beyond the table", Join({{8}, SubBlocks(Bytes(600, 0xFF)), kTrailer})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto gif = Load(Join({head, c.data}));
    EXPECT_EQ(Indices(*gif), Bytes(30, 0));
  }

  // Random bytes as data: decoded as far as they go, never beyond the picture.
  Bytes noise(5000);
  uint32_t state = 99;
  for (auto& byte : noise) byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  const auto gif = Load(Join({Header(64, 64, 256), ImageDescriptor(64, 64), {8}, SubBlocks(noise), kTrailer}));
  EXPECT_EQ(gif->Width(), 64);
}

}  // namespace
}  // namespace lumra
