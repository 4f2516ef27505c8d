// The EXIF orientation: read from an APP1 payload whatever shape it is in, and carried by the
// JPEG image that holds it.
#include "platform/exif_orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/jpeg_image.h"
#include "platform/streams.h"
#include "tests/support/quadrant_checks.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::DataFile;
using testing::ReadFileBytes;
using testing::ShowsUprightQuadrants;

// An APP1 payload: the signature, a TIFF header and a first directory of two entries (the
// image width, then the orientation) at offset 8. Each field can be set to a damaged value.
struct ExifLayout {
  bool bigEndian = false;
  uint32_t directoryOffset = 8;  // what the header says; the directory itself stays at 8
  uint16_t entryCount = 2;
  uint16_t orientationTag = kOrientationTag;
  uint16_t orientationType = 3;  // SHORT
  uint32_t orientationCount = 1;
  uint16_t orientation = 6;
  uint32_t nextDirectory = 0;
};

std::vector<uint8_t> ExifPayload(const ExifLayout& layout) {
  std::vector<uint8_t> bytes = {'E', 'x', 'i', 'f', 0, 0};
  auto put = [&](const uint8_t* raw, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes.push_back(raw[i]);
  };
  auto word = [&](uint16_t v) {
    uint8_t raw[2];
    layout.bigEndian ? StoreBE16(raw, v) : StoreLE16(raw, v);
    put(raw, 2);
  };
  auto longWord = [&](uint32_t v) {
    uint8_t raw[4];
    layout.bigEndian ? StoreBE32(raw, v) : StoreLE32(raw, v);
    put(raw, 4);
  };
  const uint8_t order = layout.bigEndian ? 'M' : 'I';
  bytes.push_back(order);
  bytes.push_back(order);
  word(42);
  longWord(layout.directoryOffset);
  word(layout.entryCount);
  word(0x0100), word(4), longWord(1), longWord(32);  // ImageWidth, LONG, 1, 32
  word(layout.orientationTag), word(layout.orientationType), longWord(layout.orientationCount);
  word(layout.orientation), word(0);
  longWord(layout.nextDirectory);
  return bytes;
}

int OrientationOf(const std::vector<uint8_t>& payload) {
  // An exact-size copy, so that a read past the end is a read past the allocation.
  const std::vector<uint8_t> exact(payload);
  return ExifOrientationFromApp1(exact);
}

TEST(ExifOrientation, ReadsEveryValueInEitherByteOrder) {
  for (bool bigEndian : {false, true}) {
    for (uint16_t value = 1; value <= 8; ++value) {
      SCOPED_TRACE(std::to_string(value) + (bigEndian ? " MM" : " II"));
      EXPECT_EQ(OrientationOf(ExifPayload({.bigEndian = bigEndian, .orientation = value})), value);
    }
  }
}

TEST(ExifOrientation, DamagedOrUnusableDataReadsAsUpright) {
  struct Case {
    const char* what;
    ExifLayout layout;
  };
  const Case cases[] = {
      {"value 0", {.orientation = 0}},
      {"value 9", {.orientation = 9}},
      {"value 0xFFFF", {.bigEndian = true, .orientation = 0xFFFF}},
      {"a LONG, not a SHORT", {.orientationType = 4}},
      {"no values", {.orientationCount = 0}},
      {"no orientation entry", {.orientationTag = 0x0131}},
      {"directory past the end", {.directoryOffset = 400}},
      {"directory offset near 2^32", {.directoryOffset = 0xFFFFFFFE}},
      {"directory starting in its last byte", {.directoryOffset = 37}},
      {"entries counted past the end", {.entryCount = 0xFFFF, .orientationTag = 0x0131}},
      {"a chain back to itself", {.orientationTag = 0x0131, .nextDirectory = 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OrientationOf(ExifPayload(c.layout)), 1);
  }
  // A chain that loops does not hide the tag of the first directory.
  EXPECT_EQ(OrientationOf(ExifPayload({.orientation = 3, .nextDirectory = 8})), 3);
}

TEST(ExifOrientation, ForeignOrMalformedHeadersReadAsUpright) {
  const std::vector<uint8_t> good = ExifPayload({.orientation = 8});
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> copy = good;
    std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<ptrdiff_t>(at));
    return copy;
  };
  EXPECT_EQ(OrientationOf(good), 8);
  EXPECT_EQ(OrientationOf(patched(0, {'e'})), 1);        // not the EXIF signature
  EXPECT_EQ(OrientationOf(patched(5, {'x'})), 1);
  EXPECT_EQ(OrientationOf(patched(6, {'I', 'M'})), 1);   // no byte order
  EXPECT_EQ(OrientationOf(patched(8, {43, 0})), 1);      // not a classic TIFF header
  const std::string text = "http://ns.adobe.com/xap/1.0/";
  const std::vector<uint8_t> xmp(text.begin(), text.end());
  EXPECT_EQ(OrientationOf(xmp), 1);
  EXPECT_FALSE(IsExifPayload(xmp));
  EXPECT_TRUE(IsExifPayload(good));
}

// Every cut of a good payload: the tag is found once its entry is whole, and no cut reads
// outside the payload (the sanitizer build watches the exact-size copies).
TEST(ExifOrientation, EveryTruncationIsSafe) {
  for (bool bigEndian : {false, true}) {
    const std::vector<uint8_t> good = ExifPayload({.bigEndian = bigEndian, .orientation = 5});
    const size_t entryEnd = 6 + 8 + 2 + 12 + 12;
    for (size_t size = 0; size <= good.size(); ++size) {
      SCOPED_TRACE(size);
      EXPECT_EQ(OrientationOf({good.begin(), good.begin() + static_cast<ptrdiff_t>(size)}), size >= entryEnd ? 5 : 1);
    }
  }
}

// ---- In a JPEG file ----

std::vector<uint8_t> JpegFixture(const std::string& name) { return ReadFileBytes(DataFile("jpeg/" + name)); }

// The file with an APP1 segment holding `payload` put right after its start-of-image marker.
std::vector<uint8_t> WithApp1(std::vector<uint8_t> jpeg, const std::vector<uint8_t>& payload) {
  const size_t length = payload.size() + 2;
  std::vector<uint8_t> segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

void Load(TJPEGImage& jpeg, const std::vector<uint8_t>& bytes) {
  TMemoryStream stream(bytes);
  jpeg.LoadFromStream(stream);
}

TEST(JpegOrientation, EachOrientationFixtureStandsUpright) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    TJPEGImage jpeg;
    Load(jpeg, JpegFixture("orient" + std::to_string(orientation) + ".jpg"));
    EXPECT_EQ(jpeg.ExifOrientation(), orientation);
    ASSERT_TRUE(ShowsUprightQuadrants(jpeg.Bitmap(), 1, 6));  // the pixels load as stored
    jpeg.StandUpright();
    EXPECT_EQ(jpeg.ExifOrientation(), 1);
    EXPECT_TRUE(ShowsUprightQuadrants(jpeg.Bitmap(), orientation, 6));
    jpeg.StandUpright();  // already upright: nothing turns twice
    EXPECT_TRUE(ShowsUprightQuadrants(jpeg.Bitmap(), orientation, 6));
  }
}

TEST(JpegOrientation, FilesWithoutUsableExifLoadWholeAndUpright) {
  const std::vector<uint8_t> plain = JpegFixture("baseline.jpg");
  const std::string xmp = "http://ns.adobe.com/xap/1.0/<x:xmpmeta/>";
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  const std::vector<uint8_t> truncated = ExifPayload({.orientation = 6});
  const Case cases[] = {
      {"no APP1", plain},
      {"an XMP APP1 only", WithApp1(plain, {xmp.begin(), xmp.end()})},
      {"a directory past the segment", WithApp1(plain, ExifPayload({.directoryOffset = 4000}))},
      {"a directory chain to itself", WithApp1(plain, ExifPayload({.orientationTag = 1, .nextDirectory = 8}))},
      {"a payload cut inside the entry", WithApp1(plain, {truncated.begin(), truncated.end() - 12})},
      {"an empty APP1", WithApp1(plain, {})},
  };
  TJPEGImage reference;
  Load(reference, plain);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TJPEGImage jpeg;
    Load(jpeg, c.file);
    EXPECT_EQ(jpeg.ExifOrientation(), 1);
    ASSERT_EQ(jpeg.Width(), reference.Width());
    ASSERT_EQ(jpeg.Height(), reference.Height());
    EXPECT_EQ(0, std::memcmp(jpeg.Bitmap().ScanLine(0), reference.Bitmap().ScanLine(0), jpeg.Bitmap().RowStride()));
  }
}

TEST(JpegOrientation, TheFirstExifSegmentCountsAndOtherApp1SegmentsArePassedOver) {
  const std::string xmp = "http://ns.adobe.com/xap/1.0/";
  std::vector<uint8_t> file = WithApp1(JpegFixture("baseline.jpg"), ExifPayload({.bigEndian = true, .orientation = 8}));
  file = WithApp1(file, {xmp.begin(), xmp.end()});  // ahead of the EXIF segment
  TJPEGImage jpeg;
  Load(jpeg, file);
  EXPECT_EQ(jpeg.ExifOrientation(), 8);

  Load(jpeg, JpegFixture("baseline.jpg"));  // a later load forgets it
  EXPECT_EQ(jpeg.ExifOrientation(), 1);
}

TEST(JpegOrientation, AssignCarriesTheOrientationOfAJpegOnly) {
  TJPEGImage source;
  Load(source, JpegFixture("orient7.jpg"));
  TJPEGImage copy;
  copy.Assign(source);
  EXPECT_EQ(copy.ExifOrientation(), 7);
  copy.Assign(source.Bitmap());  // a bitmap records no orientation
  EXPECT_EQ(copy.ExifOrientation(), 1);
}

}  // namespace
}  // namespace lumra
