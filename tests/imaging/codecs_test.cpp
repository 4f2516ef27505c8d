/*
 * Exercises the raster run-length codecs: the Targa decoder and writer, and the PCX and SGI
 * decoders. Every decode goes through Decode, which passes the codec a source pointer by reference
 * and an output pre-filled with 0xEE, then measures how far the pointer moved. The Targa cases
 * expect it to move past exactly the bytes used; the PCX and 8-bit SGI cases expect it left where
 * it was. The Targa decoder keeps an unfinished packet between Decompress calls until
 * StartDecompression, so one instance can decode an image row by row. Compress and Headers check
 * the writer's packets, and a round trip feeds the writer's output back through the decoder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/raster_codecs.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;

struct DecodeResult {
  Bytes output;
  size_t consumed;  // how far the decoder moved its source
};

// Decodes `packed` into an output of `outputBytes` bytes pre-filled with 0xEE, so that bytes
// the decoder must not touch stay visible.
DecodeResult Decode(TDecoder& decoder, const Bytes& packed, int unpackedSize, size_t outputBytes) {
  // Any output byte still 0xEE after decoding was never written, which is how the cases show that
  // a decoder stopped at the requested size.
  DecodeResult result{Bytes(outputBytes, 0xEE), 0};
  const uint8_t* source = packed.data();
  // source is passed so Decompress can advance it; the packed size is in bytes, unpackedSize in
  // the codec's own units (pixels for Targa).
  decoder.Decompress(source, result.output.data(), static_cast<int>(packed.size()), unpackedSize);
  // Pointer difference, e.g. 4 when a 24-bit run header and its one pixel were read.
  result.consumed = static_cast<size_t>(source - packed.data());
  return result;
}

struct TargaDecodeCase {
  const char* name;
  uint32_t depth;
  Bytes packed;
  int pixels;
  Bytes expected;  // the whole output buffer (3 spare bytes beyond the pixels)
  size_t consumed;
};

class TargaDecode : public ::testing::TestWithParam<TargaDecodeCase> {};

TEST_P(TargaDecode, WritesOnlyTheWantedPixelsAndConsumesWhatItUsed) {
  const TargaDecodeCase& c = GetParam();
  TTargaRLEDecoder decoder(c.depth);
  // Bytes per pixel: 8 bits take 1, 9 to 16 take 2, wider depths depth / 8. So 24 gives 3, and the
  // unknown depth 12 gives 2, which makes its 7-byte buffer.
  const size_t pixelBytes = c.depth == 8 ? 1 : c.depth <= 16 ? 2 : c.depth / 8;
  const DecodeResult result = Decode(decoder, c.packed, c.pixels, c.pixels * pixelBytes + 3);
  EXPECT_EQ(result.output, c.expected);
  EXPECT_EQ(result.consumed, c.consumed);
}

// A header with the top bit set starts a run of (header & 0x7F) + 1 copies of the pixel after it;
// other headers start that many raw pixels. In RunPastTheOutput, 0x85 promises 6 pixels: three are
// written, the header and value are consumed (2), and the other three stay pending.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargaDecode,
    ::testing::Values(
        TargaDecodeCase{"RunOf24BitPixel", 24, {0x81, 1, 2, 3}, 2, {1, 2, 3, 1, 2, 3, 0xEE, 0xEE, 0xEE}, 4},
        TargaDecodeCase{"RawOf24BitPixels", 24, {0x01, 1, 2, 3, 4, 5, 6}, 2, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE}, 7},
        TargaDecodeCase{"RunThenRaw8Bit", 8, {0x82, 7, 0x01, 8, 9}, 5, {7, 7, 7, 8, 9, 0xEE, 0xEE, 0xEE}, 5},
        TargaDecodeCase{"Run16Bit", 16, {0x80, 0x34, 0x12, 0x00, 0xCD, 0xAB}, 2,
                        {0x34, 0x12, 0xCD, 0xAB, 0xEE, 0xEE, 0xEE}, 6},
        TargaDecodeCase{"Run32Bit", 32, {0x81, 1, 2, 3, 4}, 2, {1, 2, 3, 4, 1, 2, 3, 4, 0xEE, 0xEE, 0xEE}, 5},
        // A packet longer than the output is cut there; the rest waits for the next call.
        TargaDecodeCase{"RunPastTheOutput", 8, {0x85, 7, 0x00, 9}, 3, {7, 7, 7, 0xEE, 0xEE, 0xEE}, 2},
        TargaDecodeCase{"RawPastTheOutput", 8, {0x04, 1, 2, 3, 4, 5}, 3, {1, 2, 3, 0xEE, 0xEE, 0xEE}, 4},
        // Packed bytes that end early: whole pixels only, and an incomplete run is left unread.
        TargaDecodeCase{"RawCutInsideAPixel", 24, {0x01, 1, 2, 3, 4}, 2, {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 4},
        TargaDecodeCase{"RunWithoutItsPixel", 24, {0x00, 1, 2, 3, 0x81, 4}, 2,
                        {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 4},
        TargaDecodeCase{"NoPackedBytes", 8, {}, 2, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0},
        TargaDecodeCase{"UnknownDepthDecodesNothing", 12, {0x81, 1, 2}, 2, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows decoded one call after another get every pixel of packets that cross row ends.
TEST(TargaDecodeRows, CarriesPacketsAcrossCalls) {
  // Ten pixels decoded two per call. The run of 5 ends inside the third row and the raw packet of
  // 4 reaches into the fifth, so each call must resume the packet the previous one left.
  const Bytes packed = {0x84, 7,         // run of 5
                        0x03, 1, 2, 3, 4,  // raw of 4
                        0x00, 9};          // raw of 1
  TTargaRLEDecoder decoder(8);
  const uint8_t* source = packed.data();
  const uint8_t* const end = packed.data() + packed.size();
  Bytes image(10, 0xEE);
  for (int row = 0; row < 5; ++row) {
    // The size passed is what remains after earlier calls advanced source.
    decoder.Decompress(source, image.data() + 2 * row, static_cast<int>(end - source), 2);
  }
  EXPECT_EQ(image, (Bytes{7, 7, 7, 7, 7, 1, 2, 3, 4, 9}));
  EXPECT_EQ(source, end);

  // A new image starts clean.
  decoder.StartDecompression();
  // After the reset, 0x00 is read as a fresh one-pixel raw header, giving the single pixel 5.
  const Bytes next = {0x00, 5};
  source = next.data();
  uint8_t pixel = 0;
  decoder.Decompress(source, &pixel, 2, 1);
  EXPECT_EQ(pixel, 5);
}

// Turns an int list into bytes, so brace lists of pixel values need no casts.
Bytes Pixels8(std::initializer_list<int> values) { return Bytes(values.begin(), values.end()); }

Bytes Compress(uint32_t depth, const Bytes& pixels, uint32_t count) {
  TTargaRLEDecoder codec(depth);
  // (depth + 1) / 8 gives 1 for 8, 2 for 15 and 16, 3 for 24 and 4 for 32.
  const size_t pixelBytes = (depth + 1) / 8;
  // Room for a one-pixel raw packet per pixel (header plus pixel), plus one spare byte.
  Bytes packed(2 * count * pixelBytes + 1, 0xEE);
  // With this starting value, a writer that never sets stored fails the bound below.
  uint32_t stored = 12345;
  codec.Compress(pixels.data(), packed.data(), count, stored);
  EXPECT_LE(stored, 2 * count * pixelBytes) << "more than the writer's buffer";
  packed.resize(stored);
  return packed;
}

// The packet headers of a packed stream of 1-byte pixels.
std::vector<uint8_t> Headers(const Bytes& packed) {
  std::vector<uint8_t> headers;
  // A run header is followed by one byte and a raw one by (header & 0x7F) + 1 bytes, so 0x82 skips
  // 2 and 0x03 skips 5.
  for (size_t p = 0; p < packed.size();) {
    const uint8_t header = packed[p];
    headers.push_back(header);
    p += 1 + ((header & 0x80) ? 1 : (header & 0x7F) + 1);
  }
  return headers;
}

TEST(TargaCompress, PacketsOfTheWriter) {
  EXPECT_EQ(Compress(8, {42}, 1), (Bytes{0x00, 42}));
  // Two different neighbours come out as two one-pixel raw packets; three equal ones become the
  // run 0x82.
  EXPECT_EQ(Compress(8, Pixels8({1, 2}), 2), (Bytes{0x00, 1, 0x00, 2}));
  EXPECT_EQ(Compress(8, Pixels8({1, 1, 1, 2}), 4), (Bytes{0x82, 1, 0x00, 2}));
  EXPECT_EQ(Compress(8, Pixels8({1, 2, 2}), 3), (Bytes{0x00, 1, 0x81, 2}));
  EXPECT_EQ(Compress(24, {1, 2, 3, 1, 2, 3, 1, 2, 4}, 3), (Bytes{0x81, 1, 2, 3, 0x00, 1, 2, 4}));
  EXPECT_EQ(Compress(16, {5, 6, 5, 7}, 2), (Bytes{0x00, 5, 6, 0x00, 5, 7}));
  EXPECT_TRUE(Compress(8, {}, 0).empty());

  // 200 equal pixels give a full run of 128 (0xFF), then 0xC7, whose low bits 0x47 give 72 more.
  EXPECT_EQ(Compress(8, Bytes(200, 9), 200), (Bytes{0xFF, 9, 0xC7, 9}));

  Bytes distinct(300);
  // i % 251 never makes neighbours equal, so every packet is raw: 128, 128, 43 and 1 pixels, 300
  // in all.
  for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<uint8_t>(i % 251);
  EXPECT_EQ(Headers(Compress(8, distinct, 300)), (std::vector<uint8_t>{127, 127, 42, 0}));
}

// Whatever the writer packs, the reader's decoder gives back.
TEST(TargaCompress, RoundTripsThroughTheDecoder) {
  Bytes pixels;
  for (int i = 0; i < 700; ++i) {
    // Every third group of seven pixels is zero and forms runs; the others hold i * 37 shifted by
    // 0, 4 and 8 bits.
    const int value = (i / 7) % 3 == 0 ? 0 : i * 37;  // runs mixed with noise
    for (int b = 0; b < 3; ++b) pixels.push_back(static_cast<uint8_t>(value >> (4 * b)));
  }
  const Bytes packed = Compress(24, pixels, 700);
  TTargaRLEDecoder decoder(24);
  Bytes out(pixels.size());
  const uint8_t* source = packed.data();
  decoder.Decompress(source, out.data(), static_cast<int>(packed.size()), 700);
  EXPECT_EQ(out, pixels);
  EXPECT_EQ(source, packed.data() + packed.size());
}

struct ByteCodecCase {
  const char* name;
  Bytes packed;
  int unpackedSize;
  Bytes expected;  // the output buffer (unpackedSize units and 2 spare bytes)
};

class PcxDecode : public ::testing::TestWithParam<ByteCodecCase> {};

// Bytes of 0xC0 and above are a run of (byte & 0x3F) copies of the next byte; the others are
// literals.
TEST_P(PcxDecode, Unpacks) {
  const ByteCodecCase& c = GetParam();
  TPCXRLEDecoder decoder;
  const DecodeResult result = Decode(decoder, c.packed, c.unpackedSize, c.unpackedSize + 2);
  EXPECT_EQ(result.output, c.expected);
  EXPECT_EQ(result.consumed, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcxDecode,
    ::testing::Values(ByteCodecCase{"Run", {0xC3, 0xAA}, 3, {0xAA, 0xAA, 0xAA, 0xEE, 0xEE}},
                      ByteCodecCase{"Literal", {0x05}, 1, {0x05, 0xEE, 0xEE}},
                      ByteCodecCase{"EmptyRunConsumesItsValue", {0xC0, 0x12, 0x07}, 1, {0x07, 0xEE, 0xEE}},
                      ByteCodecCase{"RunCutAtTheEnd", {0xC5, 0x01}, 3, {0x01, 0x01, 0x01, 0xEE, 0xEE}},
                      ByteCodecCase{"RunWithoutValue", {0x04, 0xC5}, 3, {0x04, 0xEE, 0xEE, 0xEE, 0xEE}},
                      ByteCodecCase{"PackedBytesRunOut", {0x01, 0x02}, 4, {0x01, 0x02, 0xEE, 0xEE, 0xEE, 0xEE}}),
    [](const auto& info) { return std::string(info.param.name); });

class SgiDecode8 : public ::testing::TestWithParam<ByteCodecCase> {};

// At 8 bits, a header with the top bit set copies (header & 0x7F) bytes, another repeats the next
// byte that many times, and 0x00 ends the row.
TEST_P(SgiDecode8, Unpacks) {
  const ByteCodecCase& c = GetParam();
  TSGIRLEDecoder decoder(8);
  const DecodeResult result = Decode(decoder, c.packed, c.unpackedSize, c.unpackedSize + 2);
  EXPECT_EQ(result.output, c.expected);
  EXPECT_EQ(result.consumed, 0u);
}

// In EndPacketStops, 0x00 ends decoding after one byte, so the run behind it is never read.
INSTANTIATE_TEST_SUITE_P(
    Cases, SgiDecode8,
    ::testing::Values(ByteCodecCase{"CopyRunEnd", {0x83, 1, 2, 3, 0x02, 9, 0x00}, 5, {1, 2, 3, 9, 9, 0xEE, 0xEE}},
                      ByteCodecCase{"EndPacketStops", {0x01, 4, 0x00, 0x02, 5}, 3, {4, 0xEE, 0xEE, 0xEE, 0xEE}},
                      ByteCodecCase{"RunCutAtTheRowWidth", {0x05, 6}, 2, {6, 6, 0xEE, 0xEE}},
                      ByteCodecCase{"CopyCutAtTheRowWidth", {0x84, 1, 2, 3, 4}, 2, {1, 2, 0xEE, 0xEE}},
                      ByteCodecCase{"CopyBeyondThePackedBytes", {0x84, 1, 2}, 4, {1, 2, 0xEE, 0xEE, 0xEE, 0xEE}},
                      ByteCodecCase{"RunWithoutValue", {0x03}, 3, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SgiDecode16, MovesBigEndianWordsAsTheyAre) {
  TSGIRLEDecoder decoder(16);
  // Headers and values are read as big-endian words, so 0x00 0x82 copies two words and 0x00 0x02
  // repeats 0x0102 twice.
  const Bytes packed = {0x00, 0x82, 0x12, 0x34, 0xAB, 0xCD,  // copy 2
                        0x00, 0x02, 0x01, 0x02,              // run of 2
                        0x00, 0x00};
  // The end word stops decoding after four samples, so the last two of the ten bytes stay 0xEE.
  const DecodeResult result = Decode(decoder, packed, 5, 10);
  EXPECT_EQ(result.output, (Bytes{0x12, 0x34, 0xAB, 0xCD, 0x01, 0x02, 0x01, 0x02, 0xEE, 0xEE}));
  // A half word at the end is not a sample.
  EXPECT_EQ(Decode(decoder, {0x00, 0x81, 0x12}, 1, 2).output, (Bytes{0xEE, 0xEE}));
}

}  // namespace
}  // namespace lumra
