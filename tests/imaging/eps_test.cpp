/*
 * Tests the EPS reader, which loads the TIFF preview stored inside a binary EPS file. Eps builds
 * such files in memory: a 30-byte header of little-endian longs, then the PostScript text, then
 * the TIFF bytes. PpmSamples and RgbPixels turn a reference PPM and a loaded 24-bit bitmap into
 * runs of red, green and blue bytes that can be compared directly. The tests compare decoded
 * pixels with references, check that preview offsets count from the header's stream position, and
 * check CanReadStream's answers and that it leaves the position unchanged. They also cover
 * failures, which must leave the reader empty, and the reader's registration under "eps".
 */
#include "imaging/readers/eps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Binary EPS files around a TIFF preview ----

void PutLong(Bytes& file, size_t at, uint32_t value) {
  // Writes the value least significant byte first, so 30 becomes the bytes 1E 00 00 00. The index
  // is not checked, so at must leave four bytes inside the file.
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

const std::string kPostScript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 24 16\nshowpage\n%%EOF\n";

// The header, the PostScript code, then the preview (none when empty; its offset is then 0).
Bytes Eps(const Bytes& tiff, uint32_t signature = 0xC6D3D0C5) {
  // The header takes 30 bytes, so the PostScript starts at 30 and the preview right after it; with
  // this 64-byte PostScript text the preview starts at 94.
  const size_t tiffAt = 30 + kPostScript.size();
  // The buffer is zero-filled, so every header field written nowhere below stays 0, including the
  // bytes at 12 to 19 and, for an empty TIFF, the preview offset and length.
  Bytes file(tiffAt + tiff.size(), 0);
  PutLong(file, 0, signature);
  PutLong(file, 4, 30);
  PutLong(file, 8, static_cast<uint32_t>(kPostScript.size()));
  std::copy(kPostScript.begin(), kPostScript.end(), file.begin() + 30);
  if (!tiff.empty()) {
    PutLong(file, 20, static_cast<uint32_t>(tiffAt));
    PutLong(file, 24, static_cast<uint32_t>(tiff.size()));
    std::copy(tiff.begin(), tiff.end(), file.begin() + static_cast<std::ptrdiff_t>(tiffAt));
  }
  file[28] = file[29] = 0xFF;  // no checksum
  return file;
}

Bytes Data(const std::string& name) { return testing::ReadFileBytes(testing::DataFile(name)); }

// A binary PPM's samples (red, green, blue).
Bytes PpmSamples(const Bytes& file) {
  // Only the first 64 bytes are parsed as text, which is enough for the magic, width, height and
  // maximum value before the binary samples begin.
  std::istringstream header(std::string(file.begin(), file.begin() + std::min<size_t>(file.size(), 64)));
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  header >> magic >> width >> height >> maxValue;
  // tellg stops on the single whitespace byte after the maximum value, so the samples start one
  // byte past it; this needs exactly one separator and no comment lines in the header.
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(header.tellg()) + 1, file.end());
}

// The bitmap's pixels as red, green, blue.
Bytes RgbPixels(const TEPSGraphic& image) {
  Bytes rgb;
  for (int row = 0; row < image.Height(); ++row) {
    const uint8_t* line = image.ScanLine(row);
    // Each pixel in a scan line holds blue, green and red, so the bytes are reordered to red,
    // green and blue. This reading only fits pf24bit bitmaps, which is why the loading test
    // asserts the format first.
    for (int x = 0; x < image.Width(); ++x) rgb.insert(rgb.end(), {line[3 * x + 2], line[3 * x + 1], line[3 * x]});
  }
  return rgb;
}

// ---- Loading ----

// The preview as ImageMagick reads the TIFF on its own; the JPEG preview as libtiff decodes it.
TEST(EpsRead, ShowsTheTiffPreview) {
  const struct {
    const char* tiff;
    const char* reference;
  } cases[] = {{"eps/preview.tif", "eps/preview.ppm"}, {"tiff_jpeg/ycbcr.tif", "tiff_jpeg/ycbcr.pnm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tiff);
    const auto image = testing::LoadBytes<TEPSGraphic>(Eps(Data(c.tiff)));
    ASSERT_EQ(image->PixelFormat(), pf24bit);
    EXPECT_EQ(RgbPixels(*image), PpmSamples(Data(c.reference)));
  }
}

TEST(EpsRead, PreviewOffsetsCountFromTheHeader) {
  // The EPS file inside a larger stream: loading starts where the header is.
  Bytes container(7, 0x20);
  const Bytes eps = Data("eps/rose_preview.eps");
  container.insert(container.end(), eps.begin(), eps.end());
  TMemoryStream stream(container);
  stream.SetPosition(7);
  EXPECT_TRUE(TEPSGraphic::CanReadStream(stream));
  // The check may read ahead, but it must return the stream to where the header begins.
  EXPECT_EQ(stream.Position(), 7);
  TEPSGraphic image;
  image.LoadFromStream(stream);
  EXPECT_EQ(RgbPixels(image), PpmSamples(Data("eps/preview.ppm")));
}

TEST(EpsRead, CanReadStream) {
  const Bytes preview = Data("eps/preview.tif");
  // Each variant starts from a valid file and breaks one thing. The preview offset 0x80000000 is
  // negative as a signed 32-bit value, the preview length becomes 0, or the file is cut to its
  // 30-byte header.
  Bytes negativeOffset = Eps(preview);
  PutLong(negativeOffset, 20, 0x80000000);
  Bytes emptyPreview = Eps(preview);
  PutLong(emptyPreview, 24, 0);
  Bytes headerOnly = Eps(preview);
  headerOnly.resize(30);
  const struct {
    const char* name;
    Bytes file;
    bool expected;
  } cases[] = {
      {"BinaryWithTiff", Eps(preview), true},
      {"PostScriptText", Bytes(kPostScript.begin(), kPostScript.end()), false},
      {"MetafileOnly", Eps({}), false},
      {"OffsetNegative", negativeOffset, false},
      {"EmptyPreview", emptyPreview, false},
      {"HeaderOnly", headerOnly, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream(c.file);
    stream.SetPosition(0);
    EXPECT_EQ(TEPSGraphic::CanReadStream(stream), c.expected);
    // Every check must put the position back to 0, whether it accepts the file or not.
    EXPECT_EQ(stream.Position(), 0);
  }
}

// ---- Files that do not load ----

TEST(EpsRead, FailuresLeaveTheReaderEmpty) {
  const Bytes preview = Data("eps/preview.tif");
  Bytes pastTheEnd = Eps(preview);
  // This offset lies far past the end of the file, and the test accepts any error the TIFF reader
  // raises.
  PutLong(pastTheEnd, 20, 0x7FFFFFF0);
  Bytes cutPreview = Eps(preview);
  // Dropping the last 200 bytes cuts into the TIFF data, while the header still promises the full
  // length.
  cutPreview.resize(cutPreview.size() - 200);
  const std::string kNotEps = "Cannot load image. Invalid or unexpected EPS image format.";
  const std::string kNotTiff = "Cannot load image. Invalid or unexpected TIF/TIFF image format.";
  const struct {
    const char* name;
    Bytes file;
    std::string message;  // empty: any error of the TIFF reader
  } cases[] = {
      {"PostScriptText", Bytes(kPostScript.begin(), kPostScript.end()), kNotEps},
      {"MetafileOnly", Eps({}), kNotTiff},
      {"PreviewPastTheEnd", pastTheEnd, ""},
      {"PreviewCutShort", cutPreview, ""},
      {"HeaderCutShort", Bytes(20, 0xC5), "Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEPSGraphic image;
    TMemoryStream good(Eps(preview));
    // A valid picture is loaded first, so that a failed load is shown to clear it instead of
    // keeping the old image.
    image.LoadFromStream(good);  // a picture to lose
    ASSERT_FALSE(image.Empty());
    TMemoryStream stream(c.file);
    try {
      image.LoadFromStream(stream);
      ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
      // An empty expected message accepts any error text, because the TIFF reader's exact message
      // depends on where its data runs out.
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(error.what()), c.message);
      }
    }
    EXPECT_TRUE(image.Empty());
  }
}

// ---- Where the program finds the reader ----

TEST(EpsRead, RegisteredForItsExtension) {
  StartFormatLibrary();
  const TFileFormatList& list = FileFormatList();
  const int index = list.IndexOfExt("eps");
  ASSERT_GE(index, 0);
  const auto& entry = *list.ExtensionEntries()[static_cast<size_t>(index)];
  EXPECT_EQ(entry.ClassEntry->ImageClass, ClassOf<TEPSGraphic>());
  // The class text shown here is what the registry lists for "eps".
  EXPECT_EQ(entry.ClassEntry->ClassText, "Encapsulated Postscript images");
  EXPECT_EQ(entry.Kinds, TFormatKinds{fkRaster});
  EXPECT_EQ(TPicture::FindGraphicClass("eps"), ClassOf<TEPSGraphic>());
  TPicture picture;
  picture.LoadFromFile(testing::DataFile("eps/rose_preview.eps"));
  ASSERT_NE(dynamic_cast<TEPSGraphic*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Graphic()->Width(), 24);
  // This test has no fixture, so it stops the library itself before other tests run.
  StopFormatLibrary();
}

}  // namespace
}  // namespace lumra
