#include "imaging/ccitt_codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imaging/raster_errors.h"
#include "platform/exceptions.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::DataFile;
using testing::ReadFileBytes;

enum class Coding { Group3, Group3TwoDimensional, Group4, Huffman, HuffmanWordAligned };

std::unique_ptr<TDecoder> MakeDecoder(Coding coding, uint32_t width, bool reversed) {
  if (coding == Coding::Group3) return std::make_unique<TCCITTFax3Decoder>(0, width, false, reversed);
  if (coding == Coding::Group3TwoDimensional) return std::make_unique<TCCITTFax3Decoder>(1, width, false, reversed);
  if (coding == Coding::Group4) return std::make_unique<TCCITTFax4Decoder>(0, width, false, reversed);
  return std::make_unique<TCCITTMHDecoder>(0, width, coding == Coding::HuffmanWordAligned, reversed);
}

constexpr uint8_t kCanary = 0xEE;
constexpr size_t kCanaryBytes = 8;

// Decodes packed (handed over in a buffer of exactly its size, so that a read past it shows
// under the sanitizers) into unpackedSize bytes; checks that nothing beyond them is touched
// and that the source pointer stays where it was.
Bytes Decode(TDecoder& decoder, const Bytes& packed, size_t unpackedSize) {
  const auto input = std::make_unique<uint8_t[]>(std::max<size_t>(packed.size(), 1));
  std::copy(packed.begin(), packed.end(), input.get());
  Bytes output(unpackedSize + kCanaryBytes, kCanary);
  const uint8_t* source = input.get();
  decoder.Decompress(source, output.data(), static_cast<int>(packed.size()), static_cast<int>(unpackedSize));
  EXPECT_EQ(source, input.get());
  EXPECT_EQ(Bytes(output.begin() + unpackedSize, output.end()), Bytes(kCanaryBytes, kCanary));
  output.resize(unpackedSize);
  return output;
}

// ---- Strips of real files ----

uint32_t ReadNumber(const Bytes& file, size_t at, int size, bool bigEndian) {
  if (at + size > file.size()) throw std::runtime_error("TIFF field beyond the end of the file");
  uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    const uint32_t byte = file[at + (bigEndian ? i : size - 1 - i)];
    value = value << 8 | byte;
  }
  return value;
}

// The few tags a bilevel strip image needs, read by hand so these tests do not depend on
// the TIFF reader.
struct StripImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowsPerStrip = UINT32_MAX;
  uint32_t compression = 1;
  uint32_t fillOrder = 1;
  uint32_t t4Options = 0;
  std::vector<Bytes> strips;

  size_t LineBytes() const { return (width + 7) / 8; }
};

StripImage ReadStripImage(const std::string& fileName) {
  const Bytes file = ReadFileBytes(fileName);
  const bool bigEndian = file.at(0) == 'M';
  const uint32_t directory = ReadNumber(file, 4, 4, bigEndian);
  StripImage image;
  std::vector<uint32_t> offsets, counts;
  const uint32_t entries = ReadNumber(file, directory, 2, bigEndian);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + 12 * i;
    const uint32_t tag = ReadNumber(file, entry, 2, bigEndian);
    const uint32_t type = ReadNumber(file, entry + 2, 2, bigEndian);
    if (type != 3 && type != 4) continue;  // the tags wanted here are SHORT or LONG
    const int size = type == 3 ? 2 : 4;
    const uint32_t count = ReadNumber(file, entry + 4, 4, bigEndian);
    const size_t values = count * size <= 4 ? entry + 8 : ReadNumber(file, entry + 8, 4, bigEndian);
    std::vector<uint32_t> list;
    for (uint32_t k = 0; k < count; ++k) list.push_back(ReadNumber(file, values + k * size, size, bigEndian));
    switch (tag) {
      case 256: image.width = list.at(0); break;
      case 257: image.height = list.at(0); break;
      case 259: image.compression = list.at(0); break;
      case 266: image.fillOrder = list.at(0); break;
      case 273: offsets = list; break;
      case 278: image.rowsPerStrip = list.at(0); break;
      case 279: counts = list; break;
      case 292: image.t4Options = list.at(0); break;
    }
  }
  for (size_t s = 0; s < offsets.size(); ++s) {
    if (offsets[s] + counts.at(s) > file.size()) throw std::runtime_error("strip beyond the end of the file");
    image.strips.emplace_back(file.begin() + offsets[s], file.begin() + offsets[s] + counts[s]);
  }
  return image;
}

Coding CodingOf(const StripImage& image) {
  switch (image.compression) {
    case 2: return Coding::Huffman;
    case 3: return image.t4Options & 1 ? Coding::Group3TwoDimensional : Coding::Group3;
    case 4: return Coding::Group4;
    case 32771: return Coding::HuffmanWordAligned;
  }
  throw std::runtime_error("not a fax file");
}

// Decodes every strip of a fax file with our decoders, the way the TIFF reader does.
Bytes DecodeImage(const StripImage& image) {
  const auto decoder = MakeDecoder(CodingOf(image), image.width, image.fillOrder == 2);
  Bytes pixels;
  uint32_t rowsLeft = image.height;
  for (const Bytes& strip : image.strips) {
    const uint32_t rows = std::min(rowsLeft, image.rowsPerStrip);
    const Bytes unpacked = Decode(*decoder, strip, rows * image.LineBytes());
    pixels.insert(pixels.end(), unpacked.begin(), unpacked.end());
    rowsLeft -= rows;
  }
  return pixels;
}

// libtiff's decoding of a file: its one uncompressed strip after tiffcp.
Bytes DecodeWithLibtiff(const std::string& fileName) {
  testing::ScratchDir scratch;
  const std::string plain = scratch.File("plain.tif");
  if (testing::RunProgram({"tiffcp", "-c", "none", "-f", "msb2lsb", "-r", "1000000", fileName, plain}) != 0)
    throw std::runtime_error("tiffcp failed on " + fileName);
  const StripImage image = ReadStripImage(plain);
  return image.strips.at(0);
}

struct RealFile {
  const char* name;
  const char* libtiffReference;  // libtiff decodes its own word-aligned files wrongly
};

TEST(CcittRealFiles, EveryStripMatchesLibtiff) {
  if (!testing::HaveProgram("tiffcp")) GTEST_SKIP() << "libtiff's tiffcp is not installed";
  const RealFile files[] = {
      {"page_g3.tif", "page_g3.tif"},          {"page_g3_fill_lsb.tif", "page_g3_fill_lsb.tif"},
      {"page_mh.tif", "page_mh.tif"},          {"page_mh_lsb.tif", "page_mh_lsb.tif"},
      {"page_mhw.tif", "page_mh.tif"},         {"runs_g3.tif", "runs_g3.tif"},
      {"runs_g3_fill_lsb.tif", "runs_g3.tif"}, {"runs_mh.tif", "runs_mh.tif"},
      {"runs_mh_lsb.tif", "runs_mh_lsb.tif"},  {"runs_mhw.tif", "runs_mh.tif"},
      {"page_g4.tif", "page_g4.tif"},          {"page_g4_lsb.tif", "page_g4_lsb.tif"},
      {"page_g3_2d.tif", "page_g3_2d.tif"},    {"page_g3_2d_fill_lsb.tif", "page_g3_2d_fill_lsb.tif"},
      {"runs_g4.tif", "runs_g4.tif"},          {"runs_g4_lsb.tif", "runs_g4_lsb.tif"},
      {"runs_g3_2d.tif", "runs_g3_2d.tif"},    {"runs_g3_2d_fill_lsb.tif", "runs_g3_2d_fill_lsb.tif"},
      {"photo_g4.tif", "photo_g4.tif"},        {"photo_g3_2d.tif", "photo_g3_2d.tif"},
  };
  for (const RealFile& file : files) {
    SCOPED_TRACE(file.name);
    const StripImage image = ReadStripImage(DataFile(std::string("ccitt/") + file.name));
    const Bytes expected = DecodeWithLibtiff(DataFile(std::string("ccitt/") + file.libtiffReference));
    ASSERT_EQ(expected.size(), image.height * image.LineBytes());
    const Bytes decoded = DecodeImage(image);
    for (uint32_t row = 0; row < image.height; ++row) {
      const auto at = [&](const Bytes& pixels) {
        return Bytes(pixels.begin() + row * image.LineBytes(), pixels.begin() + (row + 1) * image.LineBytes());
      };
      ASSERT_EQ(at(decoded), at(expected)) << "row " << row;
    }
  }
}

// Cutting a strip short keeps the rows before the cut and leaves the rest white.
TEST(CcittRealFiles, TruncatedStripsKeepTheirFirstRows) {
  for (const char* name : {"page_g3.tif", "page_mh.tif", "runs_g3_fill_lsb.tif", "runs_mhw.tif", "runs_g4.tif",
                           "page_g3_2d_fill_lsb.tif", "photo_g4.tif"}) {
    SCOPED_TRACE(name);
    StripImage image = ReadStripImage(DataFile(std::string("ccitt/") + name));
    image.strips.resize(1);
    const uint32_t rows = std::min(image.height, image.rowsPerStrip);
    const size_t lineBytes = image.LineBytes();
    const auto decoder = MakeDecoder(CodingOf(image), image.width, image.fillOrder == 2);
    const Bytes whole = Decode(*decoder, image.strips[0], rows * lineBytes);
    for (size_t cut : {size_t{0}, size_t{1}, image.strips[0].size() / 2, image.strips[0].size() - 1}) {
      const Bytes packed(image.strips[0].begin(), image.strips[0].begin() + cut);
      const Bytes part = Decode(*decoder, packed, rows * lineBytes);
      const size_t sameRows = rows * cut / image.strips[0].size() / 2;
      EXPECT_TRUE(std::equal(part.begin(), part.begin() + sameRows * lineBytes, whole.begin())) << cut;
      if (cut <= image.strips[0].size() / 2) {
        EXPECT_EQ(Bytes(part.end() - lineBytes, part.end()), Bytes(lineBytes, 0)) << cut;
      }
    }
  }
}

// ---- Hand-built codes ----

// Packs a string of '0' and '1' (other characters ignored) most significant bit first.
Bytes Bits(const std::string& text) {
  Bytes bytes;
  int used = 8;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    if (used == 8) bytes.push_back(0), used = 0;
    if (c == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> used);
    ++used;
  }
  return bytes;
}

Bytes Reversed(Bytes bytes) {
  for (uint8_t& byte : bytes) {
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= static_cast<uint8_t>(((byte >> bit) & 1) << (7 - bit));
    byte = reversed;
  }
  return bytes;
}

// Rows drawn as '#' (black) and '.' (white), each packed into its own bytes.
Bytes Rows(const std::vector<std::string>& rows) {
  Bytes bytes;
  for (const std::string& row : rows) {
    const Bytes packed = Bits([&] {
      std::string bits;
      for (char c : row) bits += c == '#' ? '1' : '0';
      return bits;
    }());
    bytes.insert(bytes.end(), packed.begin(), packed.end());
  }
  return bytes;
}

// Codes used below (ITU-T T.4 modified Huffman).
const std::string EOL = "000000000001 ";
const std::string W0 = "00110101 ", W1 = "000111 ", W2 = "0111 ", W3 = "1000 ", W4 = "1011 ", W5 = "1100 ",
                  W8 = "10011 ", W63 = "00110100 ", W64 = "11011 ", W2560 = "000000011111 ";
const std::string B0 = "0000110111 ", B1 = "010 ", B2 = "11 ", B3 = "10 ", B4 = "011 ", B8 = "000101 ",
                  B64 = "0000001111 ";

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

struct CodeCase {
  const char* name;
  Coding coding;
  uint32_t width;
  std::string bits;
  std::vector<std::string> expected;
};

class CcittCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CcittCodes, DecodeToTheirRows) {
  const CodeCase& c = GetParam();
  const Bytes expected = Rows(c.expected);
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "fill order 2" : "fill order 1");
    const auto decoder = MakeDecoder(c.coding, c.width, reversed);
    const Bytes packed = reversed ? Reversed(Bits(c.bits)) : Bits(c.bits);
    EXPECT_EQ(Decode(*decoder, packed, expected.size()), expected);
  }
}

std::string Repeat(const std::string& text, int times) {
  std::string result;
  while (times-- > 0) result += text;
  return result;
}

INSTANTIATE_TEST_SUITE_P(
    Group3, CcittCodes,
    ::testing::Values(
        CodeCase{"TwoRows", Coding::Group3, 8, EOL + W3 + B2 + W3 + EOL + W8,
                 {"...##...", "........"}},
        CodeCase{"RowStartingBlack", Coding::Group3, 8, EOL + W0 + B3 + W5, {"###....."}},
        CodeCase{"MakeUpAndTerminatingSummed", Coding::Group3, 2625, EOL + W2560 + W63 + B2,
                 {std::string(2623, '.') + "##"}},
        CodeCase{"MakeUpOfBlack", Coding::Group3, 72, EOL + W0 + B64 + B8, {std::string(72, '#')}},
        CodeCase{"CodesAcrossByteBoundaries", Coding::Group3, 13, "1 " + EOL + W1 + B1 + W1 + B2 + W8,
                 {".#.##........"}},
        // Fill bits before an end-of-line code, and junk after a complete row, are skipped.
        CodeCase{"FillBitsBeforeEndOfLine", Coding::Group3, 8,
                 "0000000 " + EOL + W4 + B4 + "0000 " + EOL + W2 + B2 + W4 + "0101 1 " + EOL + W8,
                 {"....####", "..##....", "........"}},
        // The width not being a multiple of 8: every row starts on its own byte.
        CodeCase{"WidthNotAMultipleOfEight", Coding::Group3, 10,
                 EOL + W0 + B8 + W2 + EOL + W8 + B2, {"########..", "........##"}},
        // A short row ends at its end-of-line code and stays white from there; the next row
        // starts right after that code, in its own place.
        CodeCase{"ShortRowKeepsLaterRowsInPlace", Coding::Group3, 8,
                 EOL + W2 + B2 + EOL + W0 + B4 + W4, {"..##....", "####...."}},
        // A run past the width is cut at the row's end.
        CodeCase{"RunPastTheWidthIsCut", Coding::Group3, 8, EOL + W4 + B64 + B0 + EOL + W0 + B2 + W2 + B4,
                 {"....####", "##..####"}},
        // An invalid code ends the row; the next end-of-line code is searched for.
        CodeCase{"InvalidCodeEndsTheRow", Coding::Group3, 8,
                 EOL + W2 + B2 + "000000001 0110 " + EOL + W4 + B4, {"..##....", "....####"}},
        // Consecutive end-of-line codes (the return-to-control at the end of a page) give
        // blank rows, never more rows than the output holds.
        CodeCase{"ReturnToControl", Coding::Group3, 8, EOL + W8 + Repeat(EOL, 6), {"........", "........"}},
        // The last code ends exactly on the last bit of the data.
        CodeCase{"LastCodeOnTheLastBit", Coding::Group3, 8, "00000 " + EOL + W4 + B4, {"....####"}}),
    CaseName<CodeCase>);

INSTANTIATE_TEST_SUITE_P(
    Huffman, CcittCodes,
    ::testing::Values(
        CodeCase{"RowsStartOnByteBoundaries", Coding::Huffman, 8,
                 W3 + B2 + W3 + "101010 " + W0 + B8 + "00",
                 {"...##...", "########"}},
        // The second row runs past the width: cut at the row's end.
        CodeCase{"WidthNotAMultipleOfEight", Coding::Huffman, 12, W0 + B4 + W8 + W2 + B64 + B0,
                 {"####........", "..##########"}},
        // Each row's data starts on a 16-bit boundary: the first row ends in byte 0, so
        // byte 1 is skipped; the second ends in byte 3, which leaves nothing to skip.
        CodeCase{"WordAlignedRows", Coding::HuffmanWordAligned, 8,
                 W4 + B4 + "0 11111111 " + W3 + B2 + W3 + "000000 " + W0 + B8 + "00",
                 {"....####", "...##...", "########"}},
        // End-of-line and invalid codes only change the colour.
        CodeCase{"EndOfLineChangesTheColour", Coding::Huffman, 8, W2 + EOL + W2 + B4 + "000",
                 {"....####"}},
        CodeCase{"InvalidCodeChangesTheColour", Coding::Huffman, 8, W2 + "0000000001 " + W2 + B4,
                 {"....####"}},
        // The last run of a strip counts even when its code fills the last byte.
        CodeCase{"LastCodeOnTheLastBit", Coding::Huffman, 6, W2 + B4 + "0 " + W1 + B2 + W1 + B2,
                 {"..####", ".##.##"}}),
    CaseName<CodeCase>);

// Mode codes of two-dimensional rows (T.4 2-D, T.6): vertical a1 = b1 + offset, horizontal
// (two runs follow), pass.
const std::string V0 = "1 ", VR1 = "011 ", VR2 = "000011 ", VR3 = "0000011 ", VL1 = "010 ", VL2 = "000010 ",
                  VL3 = "0000010 ", H = "001 ", P = "0001 ", EXT = "0000001 111 ";
const std::string B6 = "0010 ", B7 = "00011 ";

INSTANTIATE_TEST_SUITE_P(
    TwoDimensional, CcittCodes,
    ::testing::Values(
        // Each row against the one above: every mode once, rows not byte-aligned.
        CodeCase{"Group4EveryMode", Coding::Group4, 8,
                 H + W2 + B2 + V0 +          // ..##....
                     VR1 + VR1 + V0 +        // ...##...  both edges one to the right
                     P + V0 +                // ........  the black run passed over
                     H + W0 + B2 + V0 +      // ##......
                     V0 + H + B7 + W1 +      // #######.  colour stays black after a0 = 0
                     V0 + VL2 + V0 +         // #####...
                     VR2 + VR3 +             // ..######  the row ends black
                     VL2 + VL3 + V0 +        // #####...
                     V0 + VL1 + V0,          // ####....
                 {"..##....", "...##...", "........", "##......", "#######.", "#####...", "..######", "#####...",
                  "####...."}},
        // The end-of-block code (two end-of-line codes) ends the strip: what follows is not read.
        CodeCase{"Group4EndOfBlock", Coding::Group4, 8, H + W0 + B4 + V0 + EOL + EOL + H + W0 + B8,
                 {"####....", "........"}},
        // An extension code (uncompressed mode) is not read: the row ends white where it
        // stopped, and so does the strip.
        CodeCase{"Group4ExtensionEndsTheStrip", Coding::Group4, 8, H + W0 + B4 + H + W1 + B1 + EXT + V0,
                 {"####.#..", "........"}},
        // A vertical mode before the start of the row is corrupt.
        CodeCase{"Group4ChangeLeftOfTheRow", Coding::Group4, 8, H + W2 + B2 + V0 + VL3 + V0,
                 {"..##....", "........"}},
        // A bit after each end-of-line code: 1 = the row is coded on its own, 0 = against
        // the row above.
        CodeCase{"Group3RowsOfBothKinds", Coding::Group3TwoDimensional, 8,
                 EOL + "1 " + W2 + B2 + W4 + EOL + "0 " + VR1 + VR1 + V0 + EOL + "0 " + P + V0 + EOL + "1 " + W8,
                 {"..##....", "...##...", "........", "........"}},
        // A 2-D row cut short by an end-of-line code stays white from there; the next row
        // follows that code directly.
        CodeCase{"Group3ShortTwoDimensionalRow", Coding::Group3TwoDimensional, 8,
                 EOL + "1 " + W2 + B6 + EOL + "0 " + V0 + EOL + "0 " + H + W2 + B6,
                 {"..######", "........", "..######"}}),
    CaseName<CodeCase>);

// ---- Hostile data ----

struct HostileCase {
  const char* name;
  Coding coding;
  uint32_t width;
  Bytes packed;
  size_t unpackedSize;
};

class CcittHostile : public ::testing::TestWithParam<HostileCase> {};

// Whatever the data, the decoder ends, stays within both buffers and leaves unreached
// pixels white.
TEST_P(CcittHostile, EndsWithinTheBuffers) {
  const HostileCase& c = GetParam();
  const auto decoder = MakeDecoder(c.coding, c.width, false);
  Decode(*decoder, c.packed, c.unpackedSize);
}

Bytes RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

Bytes Repeated(const std::string& code, int times) { return Bits(Repeat(code, times)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CcittHostile,
    ::testing::Values(
        HostileCase{"G3Empty", Coding::Group3, 8, {}, 16},
        HostileCase{"G3NoOutput", Coding::Group3, 8, Bits(EOL + W8), 0},
        HostileCase{"G3AllZeros", Coding::Group3, 100, Bytes(5000, 0), 13 * 50},
        HostileCase{"G3AllOnes", Coding::Group3, 100, Bytes(5000, 0xFF), 13 * 50},
        HostileCase{"G3EndOfLinesOnly", Coding::Group3, 16, Repeated(EOL, 4000), 2 * 10},
        HostileCase{"G3Random", Coding::Group3, 1728, RandomBytes(20000, 1), 216 * 100},
        HostileCase{"G3OutputCutInsideARow", Coding::Group3, 64, Repeated(EOL + W0 + B64 + B0, 20), 21},
        HostileCase{"G3EndlessMakeUp", Coding::Group3, 1 << 30, Bits(EOL + Repeat(W2560, 5000)), 64},
        HostileCase{"G3WidthOne", Coding::Group3, 1, RandomBytes(3000, 2), 100},
        HostileCase{"G3TwoDimensionalRandom", Coding::Group3TwoDimensional, 1728, RandomBytes(20000, 7), 216 * 100},
        HostileCase{"G3TwoDimensionalEndOfLinesOnly", Coding::Group3TwoDimensional, 16, Repeated(EOL, 4000), 20},
        HostileCase{"G4Empty", Coding::Group4, 8, {}, 16},
        HostileCase{"G4AllZeros", Coding::Group4, 100, Bytes(5000, 0), 13 * 50},
        HostileCase{"G4AllOnes", Coding::Group4, 100, Bytes(5000, 0xFF), 13 * 50},  // V0 forever: white rows
        HostileCase{"G4Random", Coding::Group4, 1728, RandomBytes(20000, 8), 216 * 100},
        HostileCase{"G4WidthOne", Coding::Group4, 1, RandomBytes(3000, 9), 100},
        HostileCase{"G4EndlessMakeUp", Coding::Group4, 1 << 30, Bits(H + Repeat(W2560, 5000)), 64},
        HostileCase{"G4HugeWidthSmallOutput", Coding::Group4, UINT32_MAX, RandomBytes(3000, 10), 40},
        HostileCase{"MHEmpty", Coding::Huffman, 8, {}, 16},
        HostileCase{"MHAllZeros", Coding::Huffman, 100, Bytes(5000, 0), 13 * 50},
        HostileCase{"MHAllOnes", Coding::Huffman, 100, Bytes(5000, 0xFF), 13 * 50},
        HostileCase{"MHRandom", Coding::Huffman, 1728, RandomBytes(20000, 3), 216 * 100},
        HostileCase{"MHWRandom", Coding::HuffmanWordAligned, 77, RandomBytes(20000, 4), 10 * 500},
        HostileCase{"MHEndlessMakeUp", Coding::Huffman, 3000, Repeated(B64, 20000), 375 * 2},
        HostileCase{"MHWidthZero", Coding::Huffman, 0, RandomBytes(100, 5), 10},
        HostileCase{"MHHugeWidthSmallOutput", Coding::HuffmanWordAligned, UINT32_MAX, RandomBytes(3000, 6), 40}),
    CaseName<HostileCase>);

TEST(CcittHostile, UnreachedPixelsStayWhite) {
  // Stale bytes in the output must not survive: a strip with one row fills the rest white.
  const auto decoder = MakeDecoder(Coding::Group3, 8, false);
  const Bytes packed = Bits(EOL + W0 + B8);
  Bytes output(3, 0x5A);
  const uint8_t* source = packed.data();
  decoder->Decompress(source, output.data(), static_cast<int>(packed.size()), 3);
  EXPECT_EQ(output, (Bytes{0xFF, 0x00, 0x00}));
}

}  // namespace
}  // namespace lumra
