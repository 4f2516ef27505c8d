/*
 * Tests how TIcon loads icon files. Helpers build icon files byte by byte: a directory of entries,
 * then BITMAPINFOHEADER images, each with a colour table, a colour bitmap and an AND mask. Every
 * pixel follows a formula of x, y and bit depth, so the decoded 32-bit bitmap can be checked pixel
 * by pixel against ExpectedPixel. The tests cover every bit depth and the choice of image by size
 * and then depth. They also cover PNG-stored images read through the format library's reader,
 * malformed and randomly damaged files, assignment and saving. A load that fails is expected to
 * leave the icon empty, even when it held an image before.
 */
#include "platform/icon.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/raster_formats.h"
#include "imaging/readers/png.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "platform/streams.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/reader_checks.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::DataFile;
using testing::OurRgba;
using testing::ReadFileBytes;

// Loads into an icon the caller owns, so a test can load a good file first and then check that a
// failed load clears it.
void Load(TIcon& icon, const std::vector<uint8_t>& bytes) {
  TMemoryStream stream(bytes);
  icon.LoadFromStream(stream);
}

// Writes the low byte first, as icon files store numbers; only the low 16 bits of value are
// written.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Overwrites four bytes starting at at, low byte first; at + 3 must lie inside bytes.
void Patch32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The pattern every built icon image carries, so that any pixel's expected value is known.
struct Bgra {
  // Fields are in the byte order of a 32-bit bitmap pixel, which PixelAt copies straight from the
  // scan line.
  uint8_t B, G, R, A;
  friend bool operator==(const Bgra&, const Bgra&) = default;
};

// Gives each palette index its own colour; index * 5 wraps in the byte, e.g. index 3 gives B 15, G
// 252, R 9. The fourth byte is the colour table's reserved byte.
Bgra PaletteColour(int index) {
  return {static_cast<uint8_t>(index * 5), static_cast<uint8_t>(255 - index), static_cast<uint8_t>(index * 3), 0};
}
// Spreads indices over the whole palette, e.g. x 2, y 1 at 4 bits gives (14 + 13) % 16 = 11.
int PaletteIndex(int x, int y, int bitCount) { return (x * 7 + y * 13) % (1 << bitCount); }
Bgra TrueColour(int x, int y) {
  return {static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 30), static_cast<uint8_t>(100 + x + y), 0};
}
uint8_t OwnAlpha(int x, int y) { return static_cast<uint8_t>(10 + x * 10 + y); }
// Sets the AND-mask bit at (0,0), (1,2), (2,1), (0,3) and so on: the pixels the icon shows as
// transparent.
bool MaskedOut(int x, int y) { return (x + y) % 3 == 0; }

// The loader is expected to take alpha from the image's own alpha channel when it has one, and
// otherwise to derive it from the mask: 0 where the mask bit is set, 255 elsewhere.
Bgra ExpectedPixel(int x, int y, int bitCount, bool ownAlpha) {
  Bgra pixel = bitCount <= 8 ? PaletteColour(PaletteIndex(x, y, bitCount)) : TrueColour(x, y);
  pixel.A = ownAlpha ? OwnAlpha(x, y) : MaskedOut(x, y) ? 0 : 255;
  return pixel;
}

// Packs rows bottom-up, each padded to 32 bits.
std::vector<uint8_t> PackRows(int width, int height, int bitsPerPixel, const std::function<uint32_t(int, int)>& value) {
  // Bytes per row rounded up to a multiple of 4, e.g. width 5 at 1 bit gives 4, width 9 at 8 bits
  // gives 12, width 5 at 24 bits gives 16.
  const size_t stride = (static_cast<size_t>(width) * bitsPerPixel + 31) / 32 * 4;
  std::vector<uint8_t> rows(stride * static_cast<size_t>(height));
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    uint8_t* row = rows.data() + stride * static_cast<size_t>(fileRow);
    // File row 0 holds the picture's bottom row, y = height - 1.
    const int y = height - 1 - fileRow;
    for (int x = 0; x < width; ++x) {
      const uint32_t v = value(x, y);
      // Pixels below 8 bits fill each byte from its top bits, e.g. at 4 bits x 0 lands in the high
      // nibble and x 1 shifts by 8 - 4 - 4 = 0 into the low one.
      if (bitsPerPixel < 8) {
        const int bit = x * bitsPerPixel;
        row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | v << (8 - bitsPerPixel - bit % 8));
      } else {
        // Wider pixels are written low byte first, so 24-bit B | G << 8 | R << 16 lands as B, G,
        // R.
        for (int i = 0; i < bitsPerPixel / 8; ++i) row[x * bitsPerPixel / 8 + i] = static_cast<uint8_t>(v >> (8 * i));
      }
    }
  }
  return rows;
}

// A BITMAPINFOHEADER image as icons store it: colour table, XOR bitmap, AND mask.
std::vector<uint8_t> BitmapImage(int width, int height, int bitCount, bool ownAlpha = false) {
  std::vector<uint8_t> out;
  // Header size 40, width, and twice the height, because the stored height covers the colour
  // bitmap and the mask together.
  for (uint32_t field : {40u, static_cast<uint32_t>(width), static_cast<uint32_t>(height * 2)}) Put32(out, field);
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bitCount));
  for (int i = 0; i < 6; ++i) Put32(out, 0);  // compression, image size, resolution, colours
  // Only palette depths get a colour table, with 2^bitCount entries of B, G, R and a zero byte.
  if (bitCount <= 8) {
    for (int i = 0; i < (1 << bitCount); ++i) {
      const Bgra c = PaletteColour(i);
      out.insert(out.end(), {c.B, c.G, c.R, 0});
    }
  }
  const auto colours = PackRows(width, height, bitCount, [&](int x, int y) -> uint32_t {
    if (bitCount <= 8) return static_cast<uint32_t>(PaletteIndex(x, y, bitCount));
    const Bgra c = TrueColour(x, y);
    // The alpha byte stays 0 unless the image has its own alpha, so a 32-bit image without it
    // still needs the mask for transparency.
    return c.B | c.G << 8 | c.R << 16 | (ownAlpha ? OwnAlpha(x, y) : 0u) << 24;
  });
  // The mask is always 1 bit per pixel, with its own 32-bit row padding, and follows the colour
  // bits.
  const auto mask = PackRows(width, height, 1, [](int x, int y) { return MaskedOut(x, y) ? 1u : 0u; });
  out.insert(out.end(), colours.begin(), colours.end());
  out.insert(out.end(), mask.begin(), mask.end());
  return out;
}

struct DirectoryEntry {
  int Width, Height, BitCount;  // as the directory states them (256 is written as 0)
  std::vector<uint8_t> Image;
};

// Writes reserved 0, type 1 and the entry count, then one 16-byte entry per image, then the images
// in the same order.
std::vector<uint8_t> IconFile(const std::vector<DirectoryEntry>& entries) {
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(entries.size()));
  // The first image starts after the 6-byte header and all entries, e.g. 38 for two entries.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const auto& e : entries) {
    // Width and height are stored in one byte each; the colour count and reserved bytes are left
    // 0.
    out.insert(out.end(), {static_cast<uint8_t>(e.Width), static_cast<uint8_t>(e.Height), 0, 0});
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(e.BitCount));
    Put32(out, static_cast<uint32_t>(e.Image.size()));
    Put32(out, offset);
    // Each image follows the one before it with no gap.
    offset += static_cast<uint32_t>(e.Image.size());
  }
  for (const auto& e : entries) out.insert(out.end(), e.Image.begin(), e.Image.end());
  return out;
}

// Reads 4 bytes at x, so the bitmap must be 32-bit.
Bgra PixelAt(const TBitmap& bitmap, int x, int y) {
  const uint8_t* p = bitmap.ScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(IconLoad, DecodesEveryBitDepthWithItsMask) {
  const struct {
    int BitCount, Width, Height;
    bool OwnAlpha;
  } cases[] = {{1, 5, 3, false}, {4, 7, 2, false}, {8, 9, 4, false},
               {24, 5, 3, false}, {32, 3, 2, true}, {32, 6, 3, false}};
  // The cases cover 1, 4, 8, 24 and 32 bits; 32 bits appears both with its own alpha and with
  // alpha left to the mask.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.BitCount << " bits, own alpha " << c.OwnAlpha);
    TIcon icon;
    Load(icon, IconFile({{c.Width, c.Height, c.BitCount, BitmapImage(c.Width, c.Height, c.BitCount, c.OwnAlpha)}}));
    ASSERT_EQ(icon.Width(), c.Width);
    ASSERT_EQ(icon.Height(), c.Height);
    // Every depth is expected to come out as a 32-bit bitmap.
    ASSERT_EQ(icon.Bitmap().PixelFormat(), pf32bit);
    for (int y = 0; y < c.Height; ++y) {
      for (int x = 0; x < c.Width; ++x) {
        EXPECT_EQ(PixelAt(icon.Bitmap(), x, y), ExpectedPixel(x, y, c.BitCount, c.OwnAlpha)) << x << "," << y;
      }
    }
  }
}

TEST(IconLoad, ReadsImageMagicksMultiSizeIcon) {
  // 16, 48 and 32 pixels square, 32-bit with alpha: blue top-left quarter, transparent
  // bottom-right quarter, red elsewhere.
  TIcon icon;
  Load(icon, ReadFileBytes(DataFile("ico/multi_size.ico")));
  // The 48-pixel image wins although the file lists it second.
  ASSERT_EQ(icon.Width(), 48);
  ASSERT_EQ(icon.Height(), 48);
  // B 255 is blue in the top-left quarter; Bgra{0, 0, 255, 255} is red.
  EXPECT_EQ(PixelAt(icon.Bitmap(), 0, 0), (Bgra{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(icon.Bitmap(), 23, 23), (Bgra{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(icon.Bitmap(), 24, 0), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(PixelAt(icon.Bitmap(), 0, 47), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(PixelAt(icon.Bitmap(), 24, 24).A, 0);
  EXPECT_EQ(PixelAt(icon.Bitmap(), 47, 47).A, 0);
}

TEST(IconLoad, PicksTheLargestImageThenTheDeepest) {
  TIcon icon;
  // The two 32-pixel images tie on size and the 24-bit one beats the 4-bit one; the 32-bit image
  // loses because it is only 16 pixels.
  Load(icon, IconFile({{16, 16, 8, BitmapImage(16, 16, 8)},
                       {32, 32, 4, BitmapImage(32, 32, 4)},
                       {32, 32, 24, BitmapImage(32, 32, 24)},
                       {16, 16, 32, BitmapImage(16, 16, 32, true)}}));
  ASSERT_EQ(icon.Width(), 32);
  EXPECT_EQ(PixelAt(icon.Bitmap(), 3, 5), ExpectedPixel(3, 5, 24, false));

  // A directory width and height of 0 stand for 256.
  Load(icon, IconFile({{32, 32, 32, BitmapImage(32, 32, 32, true)}, {0, 0, 1, BitmapImage(256, 256, 1)}}));
  // Size outranks depth here: the 1-bit 256-pixel image beats the 32-bit 32-pixel one. The same
  // icon is reused, so a load replaces its earlier image.
  EXPECT_EQ(icon.Width(), 256);
  EXPECT_EQ(PixelAt(icon.Bitmap(), 200, 100), ExpectedPixel(200, 100, 1, false));
}

// PNG images are read by the format library's PNG reader, registered when the library starts.
class IconWithPng : public ::testing::Test {
 protected:
  // Starting the library registers the PNG reader for each test; stopping it afterwards leaves
  // later tests without it.
  void SetUp() override { StartFormatLibrary(); }
  void TearDown() override { StopFormatLibrary(); }

  static std::vector<uint8_t> PngFixture() { return ReadFileBytes(DataFile("png/rgba8.png")); }  // 37 x 23
};

TEST_F(IconWithPng, ReadsImageMagicksIconWithA256PixelPng) {
  // 256 pixels as PNG, 16 as a bitmap: blue top-left quarter, red elsewhere; the bottom half
  // fades from transparent on the left to opaque on the right.
  const std::string file = DataFile("ico/png_256.ico");
  TIcon icon;
  Load(icon, ReadFileBytes(file));
  ASSERT_EQ(icon.Width(), 256);
  ASSERT_EQ(icon.Height(), 256);
  ASSERT_EQ(icon.Bitmap().PixelFormat(), pf32bit);
  EXPECT_EQ(PixelAt(icon.Bitmap(), 0, 0), (Bgra{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(icon.Bitmap(), 200, 100), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(PixelAt(icon.Bitmap(), 0, 200).A, 0);
  EXPECT_EQ(PixelAt(icon.Bitmap(), 128, 200).A, 128);
  // The checks above run before the skip; "[0]" asks ImageMagick for the file's first image.
  if (!testing::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  EXPECT_EQ(OurRgba(icon.Bitmap()), testing::ImageMagickRgba(file + "[0]"));
}

TEST_F(IconWithPng, TheLargestImageWinsWhateverItsStorage) {
  TPNGGraphic png;
  png.LoadFromFile(DataFile("png/rgba8.png"));
  const std::vector<uint8_t> pngPixels = OurRgba(png);

  TIcon icon;
  // The 37 x 23 PNG beats the 16 x 16 bitmap and must decode exactly as a direct PNG load of the
  // same fixture.
  Load(icon, IconFile({{16, 16, 32, BitmapImage(16, 16, 32, true)}, {37, 23, 32, PngFixture()}}));
  ASSERT_EQ(icon.Width(), 37);
  ASSERT_EQ(icon.Height(), 23);
  EXPECT_EQ(OurRgba(icon.Bitmap()), pngPixels);

  // A 32 x 32 bitmap beats the 37 x 23 PNG, so width alone does not decide.
  Load(icon, IconFile({{37, 23, 32, PngFixture()}, {32, 32, 4, BitmapImage(32, 32, 4)}}));
  ASSERT_EQ(icon.Width(), 32);
  EXPECT_EQ(PixelAt(icon.Bitmap(), 3, 5), ExpectedPixel(3, 5, 4, false));
}

TEST_F(IconWithPng, BrokenPngImagesRaiseAndLeaveTheIconEmpty) {
  std::vector<uint8_t> broken = PngFixture();
  broken.resize(40);  // the signature and part of the header chunk
  TIcon icon;
  Load(icon, IconFile({{5, 3, 24, BitmapImage(5, 3, 24)}}));
  // The broken PNG's entry says 0 x 0, that is 256, so it is the image chosen. The load must
  // throw, and must also clear the 5 x 3 image loaded before.
  EXPECT_THROW(Load(icon, IconFile({{16, 16, 32, BitmapImage(16, 16, 32, true)}, {0, 0, 32, broken}})), Exception);
  EXPECT_TRUE(icon.Empty());
}

TEST(IconLoad, PngImagesNeedARegisteredReader) {
  // Stopped here so that no PNG reader is registered, whatever earlier tests did.
  StopFormatLibrary();
  ASSERT_EQ(TPicture::FindGraphicClass("png"), nullptr);
  TIcon icon;
  try {
    Load(icon, IconFile({{16, 16, 32, BitmapImage(16, 16, 32, true)},
                         {0, 0, 32, ReadFileBytes(DataFile("png/rgba8.png"))}}));
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message, "Invalid icon file: its PNG image needs a PNG reader, and none is registered.");
  }
  EXPECT_TRUE(icon.Empty());
}

TEST(IconLoad, MalformedFilesAreRejected) {
  // One 8 x 4 8-bit image: directory at 6, image header at 22, colour table at 62.
  const std::vector<uint8_t> valid = IconFile({{8, 4, 8, BitmapImage(8, 4, 8)}});
  // Damage targets the directory entry's image size at 6 + 8 and offset at 6 + 12. In the image
  // header it targets width at 22 + 4, height at 22 + 8, bit count at 22 + 14, compression at 22 +
  // 16 and colours used at 22 + 32. An offset equal to fileSize starts just past the end. "Mask
  // missing" shrinks the size by 4 bytes, one 8-pixel mask row, so the last mask row falls outside
  // the image.
  const auto fileSize = static_cast<uint32_t>(valid.size());
  const struct {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
  } cases[] = {
      {"reserved word set", [](auto& b) { b[0] = 1; }},
      {"cursor, not icon", [](auto& b) { b[2] = 2; }},
      {"no images", [](auto& b) { b[4] = 0; }},
      {"directory cut short", [](auto& b) { b.resize(6 + 10); }},
      {"header cut short", [](auto& b) { b.resize(4); }},
      {"image starts past the end", [&](auto& b) { Patch32(b, 6 + 12, fileSize); }},
      {"image ends past the end", [&](auto& b) { Patch32(b, 6 + 8, fileSize); }},
      {"offset plus size wraps around", [](auto& b) { Patch32(b, 6 + 12, 0xFFFFFFF0u); }},
      {"empty image", [](auto& b) { Patch32(b, 6 + 8, 0); }},
      {"image header too small", [](auto& b) { Patch32(b, 22, 12); }},
      {"image header larger than the image", [](auto& b) { Patch32(b, 22, 0x7FFFFFFF); }},
      {"zero width", [](auto& b) { Patch32(b, 22 + 4, 0); }},
      {"negative height", [](auto& b) { Patch32(b, 22 + 8, static_cast<uint32_t>(-8)); }},
      {"huge width", [](auto& b) { Patch32(b, 22 + 4, 0x7FFFFFFF); }},
      {"16 bits per pixel", [](auto& b) { b[22 + 14] = 16; }},
      {"run-length compressed", [](auto& b) { Patch32(b, 22 + 16, 1); }},
      {"more colours than 8 bits index", [](auto& b) { Patch32(b, 22 + 32, 300); }},
      {"mask missing from the image", [](auto& b) { Patch32(b, 6 + 8, static_cast<uint32_t>(b.size() - 22 - 4)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = valid;
    c.Damage(bytes);
    TIcon icon;
    // The valid load first makes each case prove that a failed load empties an icon that held an
    // image.
    Load(icon, valid);
    try {
      Load(icon, bytes);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphic& e) {
      // rfind at position 0 checks that the message starts with the prefix.
      EXPECT_EQ(e.Message.rfind("Invalid icon file: ", 0), 0u) << e.Message;
    }
    EXPECT_TRUE(icon.Empty());
  }
}

TEST(IconLoad, SurvivesCorruptedFiles) {
  // A fixed seed makes the damage the same on every run.
  std::mt19937 random(7);
  for (const auto& original : {ReadFileBytes(DataFile("ico/multi_size.ico")),
                               IconFile({{9, 5, 4, BitmapImage(9, 5, 4)}, {0, 0, 1, BitmapImage(20, 11, 1)}})}) {
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> bytes = original;
      // Damage mostly the headers, where the offsets and sizes live.
      const size_t reach = round % 2 == 0 ? std::min<size_t>(bytes.size(), 120) : bytes.size();
      for (int i = 0; i < 3; ++i) bytes[random() % reach] = static_cast<uint8_t>(random());
      TIcon icon;
      try {
        Load(icon, bytes);
      } catch (const Exception&) {
        // A damaged file may still load; only a throw requires the icon to be empty.
        EXPECT_TRUE(icon.Empty());
      }
    }
  }
}

TEST(IconAssign, IconsBecomeBitmapsAndCannotBeSaved) {
  TIcon icon;
  Load(icon, IconFile({{5, 3, 24, BitmapImage(5, 3, 24)}}));

  TBitmap bitmap;
  // A bitmap assigned from an icon takes its 32-bit pixels.
  bitmap.Assign(icon);
  ASSERT_EQ(bitmap.Width(), 5);
  EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
  EXPECT_EQ(PixelAt(bitmap, 4, 2), ExpectedPixel(4, 2, 24, false));

  TIcon copy;
  copy.Assign(icon);
  EXPECT_EQ(PixelAt(copy.Bitmap(), 4, 2), ExpectedPixel(4, 2, 24, false));
  // An icon accepts another icon but not a bitmap.
  EXPECT_THROW(copy.Assign(bitmap), EConvertError);

  TMemoryStream stream;
  try {
    icon.SaveToStream(stream);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message, "Saving icons is not supported.");
  }
  // The failed save must not have written any bytes.
  EXPECT_EQ(stream.Size(), 0);
}

}  // namespace
}  // namespace lumra
