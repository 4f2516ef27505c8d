/*
 * Tests the RLA reader by building RLA files byte by byte and loading them from memory. Each file
 * has a zero-filled 740-byte header with big-endian fields at fixed offsets. After it comes a
 * table of 32-bit line offsets, then for each line one record per channel: a 16-bit packed length
 * and run-length packets. The tests cover the packet decoder, line order from the window's bottom
 * and top, matte and 16-bit channels, gamma text, recognition, files that must fail, and where the
 * program registers the reader.
 */
#include "imaging/readers/rla.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/reader_checks.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BadFileCase;
using testing::Raises;

// ---- Writing RLA files from the format's layout ----

void PutWord(Bytes& file, size_t at, int value) {
  // Big-endian, high byte first; only the low 16 bits are kept, so -32768 is written as 0x80 0x00.
  file[at] = static_cast<uint8_t>(value >> 8);
  file[at + 1] = static_cast<uint8_t>(value);
}

// The high word goes first, so 0x000002F0 becomes 00 00 02 F0.
void PutLong(Bytes& file, size_t at, uint32_t value) {
  PutWord(file, at, static_cast<int>(value >> 16));
  PutWord(file, at + 2, static_cast<int>(value & 0xFFFF));
}

// No terminator is written; the zero-filled header ends the text, and the text must fit inside the
// file.
void PutText(Bytes& file, size_t at, const std::string& text) { std::memcpy(file.data() + at, text.data(), text.size()); }

// Runs of three or more equal bytes become repeat packets, the rest literal packets.
Bytes PackChannel(const Bytes& raw) {
  Bytes packed;
  size_t i = 0;
  // For example {5,5,5,1,2,3} packs to 02 05 FD 01 02 03: a repeat header is count - 1, and a
  // literal header is the negated count as a byte.
  while (i < raw.size()) {
    size_t run = 1;
    while (i + run < raw.size() && run < 128 && raw[i + run] == raw[i]) ++run;
    // Runs of two stay inside literals, because a repeat packet would take just as many bytes.
    if (run >= 3) {
      packed.push_back(static_cast<uint8_t>(run - 1));
      packed.push_back(raw[i]);
      i += run;
      continue;
    }
    // A literal stops where three equal bytes begin, so the next pass packs them as a repeat.
    size_t literal = 0;
    while (i + literal < raw.size() && literal < 128 &&
           !(i + literal + 2 < raw.size() && raw[i + literal] == raw[i + literal + 1] &&
             raw[i + literal] == raw[i + literal + 2]))
      ++literal;
    // The negated count wraps to a byte: 3 gives 0xFD, and the largest literal, 128, gives 0x80.
    packed.push_back(static_cast<uint8_t>(-static_cast<int>(literal)));
    packed.insert(packed.end(), raw.begin() + i, raw.begin() + i + literal);
    i += literal;
  }
  return packed;
}

// The window is inclusive, so the defaults give a 4 x 2, 8-bit RGB image (width right - left + 1).
// The CanReadStream cases accept revision 0xFFFE and reject 0xFFFD.
struct RlaLayout {
  int left = 0, right = 3, bottom = 0, top = 1;  // active window
  int colorChannels = 3;
  int matteChannels = 0;
  int bits = 8;
  std::string gamma = "";
  std::string space = "rgb";
  int revision = 0xFFFE;
};

// lines[l][c]: the raw bytes of channel c in file line l (bottom line first when bottom < top).
Bytes Rla(const RlaLayout& s, const std::vector<std::vector<Bytes>>& lines) {
  // Only the fields the reader is tested on are set; every other header byte stays zero.
  Bytes file(740, 0);
  PutWord(file, 8, s.left);
  PutWord(file, 10, s.right);
  PutWord(file, 12, s.bottom);
  PutWord(file, 14, s.top);
  PutWord(file, 20, s.colorChannels);
  PutWord(file, 22, s.matteChannels);
  PutWord(file, 26, s.revision);
  PutText(file, 28, s.gamma);
  PutText(file, 580, s.space);
  PutWord(file, 658, s.bits);
  PutWord(file, 662, s.bits);  // matte bits
  // The offset table follows the header at 740, one 4-byte entry per line. Each entry holds the
  // absolute file offset where that line's records start, which is known only once the earlier
  // lines have been appended.
  const size_t tableAt = file.size();
  file.resize(file.size() + 4 * lines.size());
  for (size_t l = 0; l < lines.size(); ++l) {
    PutLong(file, tableAt + 4 * l, static_cast<uint32_t>(file.size()));
    for (const Bytes& channel : lines[l]) {
      const Bytes packed = PackChannel(channel);
      // Each channel record starts with its packed length as a big-endian 16-bit word.
      file.push_back(static_cast<uint8_t>(packed.size() >> 8));
      file.push_back(static_cast<uint8_t>(packed.size()));
      file.insert(file.end(), packed.begin(), packed.end());
    }
  }
  return file;
}

// Line l, channel c of a width-pixel image: distinct values with a run in the middle.
Bytes Samples(int width, int l, int c) {
  Bytes raw(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) raw[x] = static_cast<uint8_t>(x >= 2 && x < 6 ? 200 + c : 10 * l + 3 * x + c);
  return raw;
}

std::vector<std::vector<Bytes>> Lines(int width, int height, int channels) {
  std::vector<std::vector<Bytes>> lines(static_cast<size_t>(height));
  for (int l = 0; l < height; ++l)
    for (int c = 0; c < channels; ++c) lines[l].push_back(Samples(width, l, c));
  return lines;
}

// The bitmap's row as pixels of `bytes` bytes.
Bytes Row(TRLAGraphic& image, int row, int bytes) {
  // Only width * bytes bytes are taken, which leaves out any padding at the end of the row.
  const uint8_t* line = image.ScanLine(row);
  return Bytes(line, line + static_cast<size_t>(image.Width() * bytes));
}

// What file line l becomes: blue, green, red (, matte) per pixel.
Bytes ExpectedRow(int width, int l, int channels) {
  Bytes row;
  for (int x = 0; x < width; ++x) {
    // File channels are red, green, blue, matte; the bitmap stores blue, green, red, alpha, hence
    // channel 2 first.
    const int order[4] = {2, 1, 0, 3};
    for (int k = 0; k < channels; ++k) row.push_back(Samples(width, l, order[k])[x]);
  }
  return row;
}

// ---- The run-length packets ----

TEST(RlaDecoder, Packets) {
  struct Case {
    const char* name;
    Bytes packed;
    int unpacked;
    Bytes expected;  // the output, which starts as 0xEE bytes
  } cases[] = {
      {"MinusOneCopiesOneByte", {0xFF, 7}, 1, {7}},
      {"ZeroRepeatsOnce", {0x00, 9}, 1, {9}},
      {"RunAndLiteral", {0x02, 5, 0xFD, 1, 2, 3}, 6, {5, 5, 5, 1, 2, 3}},
      {"RunCutAtTheOutput", {0x7F, 4}, 3, {4, 4, 4}},
      {"LiteralCutAtTheOutput", {0xFC, 1, 2, 3, 4}, 2, {1, 2}},
      {"LiteralCutAtTheInput", {0xFC, 1, 2}, 4, {1, 2, 0xEE, 0xEE}},
      {"RunWithoutItsByte", {0x05}, 2, {0xEE, 0xEE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 0xEE fill shows which output bytes the decoder left untouched.
    Bytes out(c.expected.size(), 0xEE);
    const uint8_t* source = c.packed.data();
    // Headers 0x00 to 0x7F repeat the next byte n + 1 times, and 0x80 to 0xFF copy 256 - n bytes.
    // Decoding stops at whichever of the packed size and the unpacked count runs out first.
    TRLADecoder().Decompress(source, out.data(), static_cast<int>(c.packed.size()), c.unpacked);
    EXPECT_EQ(out, c.expected);
    // The caller's source pointer must still point at the start of the packed data.
    EXPECT_EQ(source, c.packed.data());
  }
}

// ---- Loading ----

TEST(RlaRead, RgbLinesGoUpFromTheBottom) {
  // A window of 10..19 by 0..2 gives a 10 x 3 image. Since bottom < top, file line l lands in
  // bitmap row 2 - l. A gamma text of "1.0" applies no correction.
  const RlaLayout layout{.left = 10, .right = 19, .bottom = 0, .top = 2, .gamma = "1.0"};
  const auto image = testing::LoadBytes<TRLAGraphic>(Rla(layout, Lines(10, 3, 3)));
  ASSERT_EQ(image->Width(), 10);
  ASSERT_EQ(image->Height(), 3);
  EXPECT_EQ(image->PixelFormat(), pf24bit);
  for (int l = 0; l < 3; ++l) EXPECT_EQ(Row(*image, 2 - l, 3), ExpectedRow(10, l, 3)) << "line " << l;
  // Only the big-endian flag is set; in particular "1.0" does not set ifGammaUsed.
  EXPECT_EQ(image->Properties.Flags, TImageFlags{ifBigEndian});
  EXPECT_EQ(image->Properties.CompressionKind, ckRunLength);
}

TEST(RlaRead, WindowWithBottomAboveTopGoesDown) {
  // With bottom 5 above top 4 the height is still 2, and file line l is bitmap row l.
  const RlaLayout layout{.left = 0, .right = 7, .bottom = 5, .top = 4};
  const auto image = testing::LoadBytes<TRLAGraphic>(Rla(layout, Lines(8, 2, 3)));
  ASSERT_EQ(image->Height(), 2);
  for (int l = 0; l < 2; ++l) EXPECT_EQ(Row(*image, l, 3), ExpectedRow(8, l, 3)) << "line " << l;
}

TEST(RlaRead, OneMatteChannelBecomesAlpha) {
  // One matte channel makes four records per line; the upper-case "RGB" space is accepted as well.
  const RlaLayout layout{.right = 7, .top = 1, .matteChannels = 1, .space = "RGB"};
  const auto image = testing::LoadBytes<TRLAGraphic>(Rla(layout, Lines(8, 2, 4)));
  EXPECT_EQ(image->PixelFormat(), pf32bit);
  EXPECT_EQ(image->Properties.Scheme, psRGBAlpha);
  EXPECT_EQ(image->Properties.SampleCount, 4);
  for (int l = 0; l < 2; ++l) EXPECT_EQ(Row(*image, 1 - l, 4), ExpectedRow(8, l, 4)) << "line " << l;
}

// A 16-bit channel is one record: all the line's high bytes, then all its low bytes.
TEST(RlaRead, SixteenBitChannelsHoldTheHighBytesThenTheLowBytes) {
  // Pixel 0: red 0x1234, green 0xFFFF, blue 0x8000; pixel 1: red 0x8000, green 0x00FF, blue 0x0102.
  const Bytes red{0x12, 0x80, 0x34, 0x00}, green{0xFF, 0x00, 0xFF, 0xFF}, blue{0x80, 0x01, 0x00, 0x02};
  // A 2 x 1 image. Each 16-bit channel record packs four bytes: the two high bytes, then the two
  // low bytes.
  const RlaLayout layout{.right = 1, .top = 0, .bits = 16};
  const auto image = testing::LoadBytes<TRLAGraphic>(Rla(layout, {{red, green, blue}}));
  // 0x8000 gives 32768 * 255 / 65535 = 127 and 0x1234 gives 18, both truncated.
  const auto scale = [](int v) { return static_cast<uint8_t>(v * 255 / 65535); };
  EXPECT_EQ(Row(*image, 0, 3),
            (Bytes{scale(0x8000), 255, scale(0x1234), scale(0x0102), scale(0x00FF), scale(0x8000)}));
}

// OpenImageIO's reading of a file: per pixel, top row first, its 16-bit samples as
// `oiiotool --dumpdata` lists them ("Pixel (x, y): r g b [a] (...)").
std::vector<std::vector<int>> OpenImageIoSamples(const std::string& dumpFile, size_t channels) {
  // Lines without "Pixel (" and "):" are skipped. A pixel line with fewer numbers than channels
  // leaves the rest of its samples at zero.
  const Bytes text = testing::ReadFileBytes(testing::DataFile(dumpFile));
  std::istringstream lines(std::string(text.begin(), text.end()));
  std::vector<std::vector<int>> pixels;
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find("):");
    if (line.find("Pixel (") == std::string::npos || colon == std::string::npos) continue;
    std::istringstream values(line.substr(colon + 2));
    std::vector<int> samples(channels);
    for (int& sample : samples) values >> sample;
    pixels.push_back(samples);
  }
  return pixels;
}

TEST(RlaRead, SixteenBitFilesDecodeAsOpenImageIoDoes) {
  for (const auto& [file, channels] : {std::pair<std::string, size_t>{"rgb16.rla", 3}, {"rgba16.rla", 4}}) {
    SCOPED_TRACE(file);
    const auto image = testing::LoadDataFile<TRLAGraphic>("rla/" + file);
    const std::vector<std::vector<int>> theirs = OpenImageIoSamples("rla/" + file + ".txt", channels);
    // The dump must hold exactly one line per pixel of the loaded image.
    ASSERT_EQ(theirs.size(), static_cast<size_t>(image->Width() * image->Height()));
    // Samples come to 8 bits as v * 255 div 65535; without a matte the pixels are opaque.
    Bytes expected;
    for (const std::vector<int>& pixel : theirs) {
      for (size_t c = 0; c < 4; ++c) {
        // The fourth byte is the alpha sample, or 255 when the file has only three channels.
        expected.push_back(c < channels ? static_cast<uint8_t>(pixel[c] * 255 / 65535) : 255);
      }
    }
    EXPECT_EQ(testing::OurRgba(*image), expected);
  }
}

// A gamma text is the gamma of the display the image was made for: 2.2 leaves the samples
// as they are, other values are corrected towards a 2.2 screen; no number means no gamma.
TEST(RlaRead, GammaTextNamesTheDisplay) {
  // The expected sample is 128/255 raised to gamma / 2.2, times 255, rounded; a gamma of 2.2 gives
  // back 128.
  const auto corrected = [](double gamma) {
    return static_cast<uint8_t>(std::lround(std::pow(128 / 255.0, gamma / 2.2) * 255));
  };
  struct Case {
    std::string text;
    uint8_t midGrey;
    bool gammaUsed;
  } cases[] = {{"2.2", 128, true}, {" 1.5 ", corrected(1.5), true}, {"1.0", 128, false},
               {"", 128, false},   {"video", 128, false},            {"-2", 128, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("gamma text '" + c.text + "'");
    const RlaLayout layout{.right = 0, .top = 0, .gamma = c.text};
    const auto image = testing::LoadBytes<TRLAGraphic>(Rla(layout, {{{128}, {128}, {128}}}));
    EXPECT_EQ(Row(*image, 0, 3), (Bytes{c.midGrey, c.midGrey, c.midGrey}));
    EXPECT_EQ(image->Properties.Flags.contains(ifGammaUsed), c.gammaUsed);
  }
  // Guards the 1.5 case, which would prove nothing if its corrected value happened to equal 128.
  EXPECT_NE(corrected(1.5), 128);
}

// A reader used again keeps no gamma of the file before.
TEST(RlaRead, ReaderUsedAgainForgetsTheGamma) {
  // The first file's 1.5 gamma must change mid grey; otherwise the reuse check below could not
  // tell anything.
  const auto image = testing::LoadBytes<TRLAGraphic>(Rla({.right = 0, .top = 0, .gamma = "1.5"}, {{{128}, {128}, {128}}}));
  ASSERT_NE(Row(*image, 0, 3), (Bytes{128, 128, 128}));
  TMemoryStream plain(Rla({.right = 0, .top = 0}, {{{128}, {128}, {128}}}));
  // The same reader object loads a second file, one with no gamma text.
  image->LoadFromStream(plain);
  EXPECT_EQ(Row(*image, 0, 3), (Bytes{128, 128, 128}));
  EXPECT_FALSE(image->Properties.Flags.contains(ifGammaUsed));
}

TEST(RlaRead, ShortRunsLeaveZerosNotThePreviousLine) {
  RlaLayout layout{.right = 3, .top = 1};
  Bytes file = Rla(layout, Lines(4, 2, 3));
  // Line 1's red channel: one packet of two bytes where four are needed.
  const uint32_t line1 = file[744] << 24 | file[745] << 16 | file[746] << 8 | file[747];
  // A red record of length 3: one literal packet (0xFE) of two bytes. The original records shift
  // along and are read as the following channels.
  Bytes shortLine{0, 3, 0xFE, 0x33, 0x44};
  file.insert(file.begin() + line1, shortLine.begin(), shortLine.end());
  const auto image = testing::LoadBytes<TRLAGraphic>(file);
  const Bytes top = Row(*image, 0, 3);
  EXPECT_EQ(top[2], 0x33);
  EXPECT_EQ(top[5], 0x44);
  EXPECT_EQ(top[8], 0);
  EXPECT_EQ(top[11], 0);
}

// ---- Telling RLA files apart ----

Bytes TruncatedAt(Bytes file, size_t size) {
  // The helpers take the file by value and return a changed copy, which leaves kGood itself
  // unchanged.
  file.resize(size);
  return file;
}

Bytes WithLong(Bytes file, size_t at, uint32_t value) {
  PutLong(file, at, value);
  return file;
}

Bytes WithWord(Bytes file, size_t at, int value) {
  PutWord(file, at, value);
  return file;
}


TEST(RlaRead, CanReadStream) {
  struct Case {
    const char* name;
    Bytes file;
    bool expected;
  } cases[] = {
      {"Rgb", Rla({}, Lines(4, 2, 3)), true},
      {"Xyz", Rla({.space = "xyz"}, Lines(4, 2, 3)), true},
      {"OtherSpace", Rla({.space = "cmy"}, Lines(4, 2, 3)), false},
      {"OtherRevision", Rla({.revision = 0xFFFD}, Lines(4, 2, 3)), false},
      {"HeaderOnly", TruncatedAt(Rla({}, {}), 740), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream(c.file);
    // Recognition must leave the stream position where it found it, checked below.
    stream.SetPosition(0);
    EXPECT_EQ(TRLAGraphic::CanReadStream(stream), c.expected);
    EXPECT_EQ(stream.Position(), 0);
  }
}

// ---- Files that do not load ----

const std::string kInvalidImage = "Cannot load image. Invalid or unexpected RLA image format.";
const std::string kInvalidColor = "Invalid color format in RLA file.";
const std::string kReadError = "Stream read error";

class RlaBadFile : public testing::BadFileTest {};

TEST_P(RlaBadFile, RaisesAndLeavesTheReaderEmpty) {
  TRLAGraphic image;
  testing::ExpectFailsCleanly(image, GetParam());
}

const Bytes kGood = Rla({.right = 3, .top = 1}, Lines(4, 2, 3));

INSTANTIATE_TEST_SUITE_P(
    Files, RlaBadFile,
    ::testing::Values(
        // An "xyz" image would otherwise load as an empty picture that looks like success.
        BadFileCase{"XyzSpace", Rla({.space = "xyz"}, Lines(4, 2, 3)), Raises<EInvalidGraphic>(kInvalidImage)},
        BadFileCase{"OtherRevision", Rla({.revision = 1}, Lines(4, 2, 3)), Raises<EInvalidGraphic>(kInvalidImage)},
        BadFileCase{"RightBeforeLeft", Rla({.left = 5, .right = 3}, Lines(4, 2, 3)),
                    Raises<EInvalidGraphic>(kInvalidImage)},
        BadFileCase{"OtherSpace", Rla({.space = "cmy"}, Lines(4, 2, 3)), Raises<EInvalidGraphic>(kInvalidColor)},
        BadFileCase{"TwoColorChannels", Rla({.colorChannels = 2}, Lines(4, 2, 2)),
                    Raises<EInvalidGraphic>(kInvalidColor)},
        BadFileCase{"TwoMatteChannels", Rla({.matteChannels = 2}, Lines(4, 2, 5)),
                    Raises<EInvalidGraphic>(kInvalidColor)},
        BadFileCase{"TwelveBits", Rla({.bits = 12}, Lines(4, 2, 3)), Raises<EInvalidGraphic>(kInvalidColor)},
        BadFileCase{"HeaderCutShort", TruncatedAt(kGood, 700), Raises<EReadError>()},
        BadFileCase{"OffsetTableCutShort", TruncatedAt(kGood, 742), Raises<EReadError>(kReadError)},
        BadFileCase{"LineCutShort", TruncatedAt(kGood, kGood.size() - 3), Raises<EReadError>(kReadError)},
        BadFileCase{"OffsetBeyondTheFile", WithLong(kGood, 740, 0xFFFFFFF0), Raises<EReadError>(kReadError)},
        BadFileCase{"PackedLengthBeyondTheFile", WithWord(kGood, 748, 0xFFFF), Raises<EReadError>(kReadError)},
        BadFileCase{"LargerThanTheAllocationLimit",
                    Rla({.left = -32768, .right = 32767, .bottom = -32768, .top = 32767}, {}),
                    Raises<EOutOfResources>()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Where the program finds the reader ----

TEST(RlaRead, RegisteredForItsExtensions) {
  // The format list is filled only between StartFormatLibrary and StopFormatLibrary, which ends
  // this test.
  StartFormatLibrary();
  const TFileFormatList& list = FileFormatList();
  for (const char* ext : {"rpf", "rla"}) {
    SCOPED_TRACE(ext);
    const int index = list.IndexOfExt(ext);
    ASSERT_GE(index, 0);
    const auto& entry = *list.ExtensionEntries()[static_cast<size_t>(index)];
    EXPECT_EQ(entry.ClassEntry->ImageClass, ClassOf<TRLAGraphic>());
    EXPECT_EQ(entry.ClassEntry->ClassText, "Alias/Wavefront images");
    EXPECT_EQ(entry.Kinds, TFormatKinds{fkRaster});
    EXPECT_EQ(TPicture::FindGraphicClass(ext), ClassOf<TRLAGraphic>());
  }
  testing::ScratchDir dir;
  // The upper-case ".RLA" extension must still pick this reader when loading by file name.
  const std::string file = dir.File("image.RLA");
  testing::WriteFileBytes(file, kGood);
  TPicture picture;
  picture.LoadFromFile(file);
  ASSERT_NE(dynamic_cast<TRLAGraphic*>(picture.Graphic()), nullptr);
  // kGood's window is 0..3, so the loaded picture is 4 pixels wide.
  EXPECT_EQ(picture.Graphic()->Width(), 4);
  StopFormatLibrary();
}

}  // namespace
}  // namespace lumra
