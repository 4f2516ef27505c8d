#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "imaging/raster_errors.h"
#include "imaging/tiff_codecs.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace lumra::testing;

constexpr uint8_t kUntouched = 0xEE;

// Decodes `packed` into an output of unpackedSize bytes plus 3 spare ones, all pre-filled
// with kUntouched so that bytes the decoder must not write stay visible.
Bytes Decode(TDecoder& decoder, const Bytes& packed, int unpackedSize) {
  Bytes output(size_t(unpackedSize) + 3, kUntouched);
  const uint8_t* source = packed.data();
  decoder.Decompress(source, output.data(), int(packed.size()), unpackedSize);
  return output;
}

Bytes WithSpare(Bytes bytes) {
  bytes.insert(bytes.end(), 3, kUntouched);
  return bytes;
}

// ---- PackBits ----

struct PackbitsCase {
  const char* name;
  Bytes packed;
  int unpackedSize;
  Bytes expected;  // without the spare bytes
};

class PackbitsDecode : public ::testing::TestWithParam<PackbitsCase> {};

TEST_P(PackbitsDecode, WritesOnlyWhatThePacketsSayWithinTheOutput) {
  const PackbitsCase& c = GetParam();
  TPackbitsRLEDecoder decoder;
  EXPECT_EQ(Decode(decoder, c.packed, c.unpackedSize), WithSpare(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackbitsDecode,
    ::testing::Values(
        PackbitsCase{"LiteralThenRun", {0x02, 1, 2, 3, 0xFE, 9}, 6, {1, 2, 3, 9, 9, 9}},
        PackbitsCase{"MinusOneTwentyEightOutputsNothing", {0x80, 0x00, 5}, 2, {5, kUntouched}},
        PackbitsCase{"RunCutAtTheOutputEnd", {0x81, 7}, 4, {7, 7, 7, 7}},
        PackbitsCase{"LiteralCutAtTheOutputEnd", {0x04, 1, 2, 3, 4, 5}, 2, {1, 2}},
        PackbitsCase{"LiteralCutAtTheInputEnd", {0x04, 1, 2}, 5, {1, 2, kUntouched, kUntouched, kUntouched}},
        PackbitsCase{"RunWithoutItsValue", {0x01, 4, 5, 0xFD}, 4, {4, 5, kUntouched, kUntouched}},
        PackbitsCase{"NegativeSizesDoNothing", {0x00, 1}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Deflate ----

Bytes ZlibCompress(const Bytes& data) {
  uLongf size = compressBound(uLong(data.size()));
  Bytes packed(size);
  EXPECT_EQ(compress(packed.data(), &size, data.data(), uLong(data.size())), Z_OK);
  packed.resize(size);
  return packed;
}

Bytes Sequence(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i % 97 < 50 ? i / 3 : random());
  return bytes;
}

TEST(LZ77Decode, DecodesTwoStripsEachAWholeStreamWithOneDecoder) {
  TLZ77Decoder decoder(Z_PARTIAL_FLUSH, true);
  decoder.StartDecompression();
  for (uint32_t seed : {1u, 2u}) {
    const Bytes data = Sequence(5000, seed);
    const Bytes packed = ZlibCompress(data);
    const uint8_t* source = packed.data();
    Bytes output(data.size());
    decoder.Decompress(source, output.data(), int(packed.size()), int(output.size()));
    EXPECT_EQ(output, data);
    EXPECT_EQ(decoder.LastZResult, Z_STREAM_END);
    EXPECT_EQ(source, packed.data() + packed.size());
  }
  decoder.FinishDecompression();
}

TEST(LZ77Decode, TakesTheStreamInPiecesAndReportsWhereItStopped) {
  const Bytes data = Sequence(20000, 3);
  const Bytes packed = ZlibCompress(data);
  TLZ77Decoder decoder(Z_PARTIAL_FLUSH, false);
  decoder.StartDecompression();
  Bytes output(data.size() + 10);
  size_t written = 0;
  for (size_t offset = 0; offset < packed.size(); offset += 1000) {
    const int piece = int(std::min<size_t>(1000, packed.size() - offset));
    const uint8_t* source = packed.data() + offset;
    const int room = int(output.size() - written);
    decoder.Decompress(source, output.data() + written, piece, room);
    written += size_t(room) - decoder.OutputLeft();
    EXPECT_EQ(source, packed.data() + offset + piece - decoder.InputLeft());
    if (offset + 1000 < packed.size()) {
      EXPECT_EQ(decoder.LastZResult, Z_OK);
    }
  }
  EXPECT_EQ(decoder.LastZResult, Z_STREAM_END);
  output.resize(written);
  EXPECT_EQ(output, data);
  decoder.FinishDecompression();
}

TEST(LZ77Decode, OutputFullLeavesTheRestOfTheInput) {
  const Bytes data = Sequence(4000, 4);
  const Bytes packed = ZlibCompress(data);
  TLZ77Decoder decoder(Z_PARTIAL_FLUSH, false);
  decoder.StartDecompression();
  const Bytes output = Decode(decoder, packed, 1000);
  EXPECT_EQ(Bytes(output.begin(), output.begin() + 1000), Bytes(data.begin(), data.begin() + 1000));
  EXPECT_EQ(Bytes(output.begin() + 1000, output.end()), Bytes(3, kUntouched));
  EXPECT_EQ(decoder.OutputLeft(), 0u);
  EXPECT_GT(decoder.InputLeft(), 0u);
}

TEST(LZ77Decode, CorruptStreamEndsQuietlyWithoutWritingPastTheOutput) {
  Bytes packed = ZlibCompress(Sequence(3000, 5));
  for (size_t i = 2; i < packed.size(); i += 7) packed[i] ^= 0x5A;
  TLZ77Decoder decoder(Z_PARTIAL_FLUSH, true);
  decoder.StartDecompression();
  const Bytes output = Decode(decoder, packed, 3000);
  EXPECT_EQ(Bytes(output.end() - 3, output.end()), Bytes(3, kUntouched));
  EXPECT_NE(decoder.LastZResult, Z_STREAM_END);
  // The decoder stays usable for the next, sound strip.
  const Bytes data = Sequence(100, 6);
  const Bytes next = Decode(decoder, ZlibCompress(data), 100);
  EXPECT_EQ(Bytes(next.begin(), next.begin() + 100), data);
}

TEST(LZ77Decode, PresetDictionaryStreamDoesNotHang) {
  // A zlib header announcing a preset dictionary: inflate keeps asking for it.
  const Bytes packed = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
  TLZ77Decoder decoder(Z_PARTIAL_FLUSH, true);
  decoder.StartDecompression();
  Decode(decoder, packed, 50);
  EXPECT_EQ(decoder.LastZResult, Z_NEED_DICT);
}

// ---- LZW ----

// TIFF LZW codes (early width change) packed most significant bit first.
class LZWCodeWriter {
 public:
  LZWCodeWriter& Put(int code, int width) {
    for (int bit = width - 1; bit >= 0; --bit) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((code >> bit) & 1) bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
      ++count_;
    }
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t count_ = 0;
};

struct LZWCase {
  const char* name;
  std::vector<int> codes;  // all 9 bits wide
  int unpackedSize;
  Bytes expected;
};

class LZWDecode : public ::testing::TestWithParam<LZWCase> {};

TEST_P(LZWDecode, FollowsTheCodes) {
  const LZWCase& c = GetParam();
  LZWCodeWriter writer;
  for (int code : c.codes) writer.Put(code, 9);
  TTIFFLZWDecoder decoder;
  EXPECT_EQ(Decode(decoder, writer.bytes(), c.unpackedSize), WithSpare(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LZWDecode,
    ::testing::Values(
        LZWCase{"ClearFirst", {256, 'A', 'B', 258, 257}, 4, {'A', 'B', 'A', 'B'}},
        // 258 is defined by the very code that uses it: "A" + its first byte.
        LZWCase{"CodeEqualToNextCode", {256, 'A', 258, 257}, 3, {'A', 'A', 'A'}},
        LZWCase{"CodeAboveNextCodeSkipped", {256, 'A', 300, 'B', 257}, 2, {'A', 'B'}},
        LZWCase{"EndOfInformationEndsTheStrip", {256, 'A', 257, 'B'}, 2, {'A', kUntouched}},
        LZWCase{"StringCutAtTheOutputEnd", {256, 'A', 'B', 'C', 258, 257}, 4, {'A', 'B', 'C', 'A'}},
        LZWCase{"ClearInTheMiddleRestartsTheTable", {256, 'A', 'B', 256, 'C', 258, 257}, 5,
                {'A', 'B', 'C', 'C', 'C'}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LZWDecode, WidensOneCodeEarlyAt511) {
  // 'A' then 'A' repeated makes one new entry per code; after code 510 is defined the next
  // code is 10 bits wide.
  LZWCodeWriter writer;
  writer.Put(256, 9).Put('A', 9);
  Bytes expected = {'A'};
  int nextCode = 258;
  while (nextCode < 511) {
    writer.Put('B' + nextCode % 2, 9);  // each code defines nextCode
    expected.push_back(uint8_t('B' + nextCode % 2));
    ++nextCode;
  }
  writer.Put('Z', 10).Put(257, 10);
  expected.push_back('Z');
  TTIFFLZWDecoder decoder;
  EXPECT_EQ(Decode(decoder, writer.bytes(), int(expected.size())), WithSpare(expected));
}

// A strip that libtiff (through netpbm's pnmtotiff) compressed, crossing every width change
// and table reset.
TEST(LZWDecode, DecodesAStripWrittenByLibtiff) {
  if (!HaveProgram("pnmtotiff") || !HaveProgram("tiffdump")) GTEST_SKIP() << "netpbm or libtiff tools missing";
  const int width = 300, height = 200;
  Bytes pixels = Sequence(size_t(width) * height, 7);
  ScratchDir dir;
  Bytes pgm;
  const std::string header = "P5 300 200 255\n";
  pgm.assign(header.begin(), header.end());
  pgm.insert(pgm.end(), pixels.begin(), pixels.end());
  WriteFileBytes(dir.File("in.pgm"), pgm);
  std::string dump;
  ASSERT_EQ(RunProgram({"sh", "-c", "pnmtotiff -lzw -rowsperstrip 200 \"$0\" >\"$1\"", dir.File("in.pgm"),
                        dir.File("out.tif")}),
            0);
  ASSERT_EQ(RunProgram({"tiffdump", dir.File("out.tif")}, &dump), 0);
  std::smatch offset, count;
  ASSERT_TRUE(std::regex_search(dump, offset, std::regex(R"(StripOffsets \(273\) \w+ \(\d+\) 1<(\d+)>)")));
  ASSERT_TRUE(std::regex_search(dump, count, std::regex(R"(StripByteCounts \(279\) \w+ \(\d+\) 1<(\d+)>)")));
  const Bytes file = ReadFileBytes(dir.File("out.tif"));
  const size_t start = std::stoul(offset[1]), length = std::stoul(count[1]);
  ASSERT_LE(start + length, file.size());
  const Bytes strip(file.begin() + long(start), file.begin() + long(start + length));
  TTIFFLZWDecoder decoder;
  EXPECT_EQ(Decode(decoder, strip, int(pixels.size())), WithSpare(pixels));
}

TEST(LZWDecode, HostileStreamsStayInsideTheOutput) {
  std::mt19937 random(8);
  TTIFFLZWDecoder decoder;
  for (int round = 0; round < 200; ++round) {
    Bytes packed(size_t(random() % 3000));
    for (auto& byte : packed) byte = uint8_t(random());
    if (!packed.empty()) packed[0] = 0x80;  // starts with a clear code
    const Bytes output = Decode(decoder, packed, 700);
    ASSERT_EQ(Bytes(output.end() - 3, output.end()), Bytes(3, kUntouched));
  }
}

// The decoder as the format describes it: a prefix code and a suffix byte per entry, each
// string reversed through a stack. Returns the bytes written, at most unpackedSize.
Bytes ReferenceLZW(const Bytes& packed, size_t unpackedSize) {
  std::vector<int> prefix(4096, 0);
  std::vector<uint8_t> suffix(4096, 0);
  Bytes out;
  int width = 9, nextCode = 258, oldCode = -1;
  uint8_t firstChar = 0;
  uint32_t bits = 0;
  int held = 0;
  for (uint8_t byte : packed) {
    bits = bits << 8 | byte;
    held += 8;
    while (held >= width && out.size() < unpackedSize) {
      const int code = int(bits >> (held - width)) & ((1 << width) - 1);
      held -= width;
      if (code == 257) return out;
      if (code == 256) {
        width = 9, nextCode = 258, oldCode = -1;
        continue;
      }
      if (code > nextCode) continue;
      if (oldCode < 0) {
        if (code >= 256) continue;
        out.push_back(uint8_t(code));
        oldCode = code, firstChar = uint8_t(code);
        continue;
      }
      Bytes stack;
      int walk = code;
      if (code == nextCode) stack.push_back(firstChar), walk = oldCode;
      for (; walk >= 256; walk = prefix[size_t(walk)]) stack.push_back(suffix[size_t(walk)]);
      firstChar = uint8_t(walk);
      stack.push_back(firstChar);
      if (nextCode < 4096) {
        prefix[size_t(nextCode)] = oldCode, suffix[size_t(nextCode)] = firstChar;
        if (++nextCode == (1 << width) - 1 && width < 12) ++width;
      }
      oldCode = code;
      for (; !stack.empty() && out.size() < unpackedSize; stack.pop_back()) out.push_back(stack.back());
    }
  }
  return out;
}

// A random stream that an encoder could have written, mostly: literals, earlier strings,
// the entry being defined, the newest entry again and again (strings of any length), clear
// codes in half the streams (the others fill the table), and now and then a code above the
// table that the decoder must skip.
Bytes RandomLZWStream(std::mt19937& random, int codeCount) {
  LZWCodeWriter writer;
  int width = 9, nextCode = 258;
  bool haveOld = false;
  const bool clears = random() % 2 == 0;
  writer.Put(256, width);
  for (int i = 0; i < codeCount; ++i) {
    const unsigned pick = random() % 200;
    const bool tableFull = nextCode == 4096;
    int code;
    if (pick == 0 && clears) {
      code = 256;
    } else if (pick == 1) {
      writer.Put(std::min(nextCode + 1 + int(random() % 50), (1 << width) - 1), width);  // skipped
      continue;
    } else if (!haveOld || pick < 60 || nextCode == 258) {
      code = int(random() % 256);
    } else if (pick < 70 && !tableFull) {
      code = nextCode;
    } else if (pick < 120) {
      code = nextCode - 1;
    } else {
      code = 258 + int(random() % unsigned(nextCode - 258));
    }
    writer.Put(code, width);
    if (code == 256) {
      width = 9, nextCode = 258, haveOld = false;
    } else if (!haveOld) {
      haveOld = true;
    } else if (!tableFull && ++nextCode == (1 << width) - 1 && width < 12) {
      ++width;
    }
  }
  if (random() % 2) writer.Put(257, width);
  return writer.bytes();
}

// Whatever the strings' lengths, overlaps and cuts, the decoder writes what the reference
// writes and nothing after it.
TEST(LZWDecode, EqualsTheReferenceDecoderOnRandomStreams) {
  std::mt19937 random(18);
  TTIFFLZWDecoder decoder;
  for (int round = 0; round < 300; ++round) {
    const Bytes packed = RandomLZWStream(random, 1 + int(random() % 6000));
    const size_t whole = ReferenceLZW(packed, SIZE_MAX).size();
    // The whole output, more room than it needs, and a cut anywhere in it.
    const size_t sizes[] = {whole, whole + 5, whole == 0 ? 0 : random() % whole};
    for (size_t size : sizes) {
      Bytes expected = ReferenceLZW(packed, size);
      expected.resize(size, kUntouched);
      ASSERT_EQ(Decode(decoder, packed, int(size)), WithSpare(expected)) << "round " << round << ", size " << size;
    }
  }
}

// ---- ThunderScan ----

struct ThunderCase {
  const char* name;
  uint32_t rowWidth;
  Bytes packed;
  int unpackedSize;
  Bytes expected;
};

class ThunderDecode : public ::testing::TestWithParam<ThunderCase> {};

TEST_P(ThunderDecode, PlacesFourBitPixelsRowByRow) {
  const ThunderCase& c = GetParam();
  TThunderDecoder decoder(c.rowWidth);
  EXPECT_EQ(Decode(decoder, c.packed, c.unpackedSize), WithSpare(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThunderDecode,
    ::testing::Values(
        ThunderCase{"RawPixels", 4, {0xC1, 0xC2, 0xC3, 0xC4}, 2, {0x12, 0x34}},
        // Raw 5 on pixel 0, then a run of 4 starting on pixel 1: 5 5 5 5 5, odd width.
        ThunderCase{"RunFromAnOddPixelInAnOddRow", 5, {0xC5, 0x04}, 3, {0x55, 0x55, 0x50}},
        // Two-bit deltas +1, skip, -1 from 7: 8, 7.
        ThunderCase{"TwoBitDeltasWithSkip", 3, {0xC7, 0x40 | (1 << 4) | (2 << 2) | 3}, 2, {0x78, 0x70}},
        // Three-bit deltas +3 and -3 from 15 wrap within four bits: 2, 15.
        ThunderCase{"ThreeBitDeltasWrap", 3, {0xCF, 0x80 | (3 << 3) | 5}, 2, {0xF2, 0xF0}},
        // A full row ends it: the rest of the packet is dropped and the next row starts at 0.
        ThunderCase{"EachRowStartsFromZero", 2, {0xC9, 0xC9, 0x41, 0xC3}, 3, {0x99, 0x00, 0x30}},
        ThunderCase{"RunCutAtTheRowEnd", 3, {0xC9, 0x3F, 0xC1}, 4, {0x99, 0x90, 0x10, kUntouched}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumra
