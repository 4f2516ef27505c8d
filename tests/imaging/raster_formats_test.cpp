/*
 * Exercises the raster imaging helpers and the reader base class. The first group checks the pure
 * buffer routines on small hand-built byte vectors: plane doubling, delta accumulation, byte
 * swapping and the TIFF compression-tag mapping. ProbeReader is a tiny format reader that runs the
 * base's load frame through LoadScope. Its tests check the recorded start position and source
 * stream, the progress events and the reset after a failed load. Later tests cover property
 * clearing, Assign, CanReadFile's descriptor use, and the classes and texts of the raised errors.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/raster_formats.h"
#include "imaging/raster_strings.h"
#include "platform/icon.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Shared helpers ----

TEST(DoubleSizeInterpolate, OnePixelBecomesFourEqualBytes) {
  // A 1x1 plane at stride 4 grows to 2x2, so the second output row begins at byte 4 and its last
  // two bytes stay 0.
  Bytes plane = {77, 0, 0, 0,  // stride 4, two rows
                 0, 0, 0, 0};
  DoubleSizeInterpolate(1, 1, 4, plane.data());
  EXPECT_EQ(plane, (Bytes{77, 77, 0, 0, 77, 77, 0, 0}));
}

TEST(DoubleSizeInterpolate, TwoByTwoWorkedByHand) {
  // Source rows 10 21 / 30 41 in a buffer of stride 5 (one spare byte per row).
  Bytes plane(5 * 4, 0xEE);
  plane[0] = 10, plane[1] = 21, plane[5] = 30, plane[6] = 41;
  DoubleSizeInterpolate(2, 2, 5, plane.data());
  // Widened: 10 (10+21+1)/2=16 21 21 and 30 (30+41+1)/2=36 41 41.
  // Between them: (10+30+1)/2=20, (10+21+30+41+2)/4=26, (21+41+1)/2=31, 31.
  const Bytes expected = {10, 16, 21, 21, 0xEE,  //
                          20, 26, 31, 31, 0xEE,  //
                          30, 36, 41, 41, 0xEE,  //
                          30, 36, 41, 41, 0xEE};
  // Each row's spare fifth byte keeps 0xEE, so only twice the width is written per row. The last
  // column and last row copy their neighbours because nothing lies beyond them.
  EXPECT_EQ(plane, expected);
}

TEST(AccumulateDeltas, AddsThePreviousPixelModulo256) {
  Bytes one = {10, 5, 250, 1, 99};
  // The count is the number of pixels updated after the first one: three here, at indices 1 to 3.
  AccumulateDeltas1(one.data(), 3);
  EXPECT_EQ(one, (Bytes{10, 15, 9, 10, 99}));  // 15 + 250 wraps; the fifth byte is beyond count

  // Each channel adds the same channel of the previous pixel. Pixel 2 becomes (2,3,4), then pixel
  // 3 becomes (255+2 mod 256, 0+3, 1+4) = (1,3,5). The trailing 7 lies beyond the count of 2.
  Bytes three = {1, 2, 3, 1, 1, 1, 255, 0, 1, 7};
  AccumulateDeltas3(three.data(), 2);
  EXPECT_EQ(three, (Bytes{1, 2, 3, 2, 3, 4, 1, 3, 5, 7}));

  Bytes four = {1, 2, 3, 4, 10, 20, 30, 40, 9};
  AccumulateDeltas4(four.data(), 1);
  EXPECT_EQ(four, (Bytes{1, 2, 3, 4, 11, 22, 33, 44, 9}));

  // With a count of zero only the first pixel is in range, so nothing changes.
  Bytes untouched = {1, 2, 3, 4};
  AccumulateDeltas1(untouched.data(), 0);
  AccumulateDeltas3(untouched.data(), 0);
  AccumulateDeltas4(untouched.data(), 0);
  EXPECT_EQ(untouched, (Bytes{1, 2, 3, 4}));
}

TEST(Swap, ReversesByteOrderInPlace) {
  Bytes words = {0, 1, 2, 3, 4, 5, 6};  // from an odd offset: no alignment is assumed
  // Three 16-bit words starting at byte 1 each have their two bytes exchanged, and byte 0 is left
  // alone.
  SwapWords(words.data() + 1, 3);
  EXPECT_EQ(words, (Bytes{0, 2, 1, 4, 3, 6, 5}));

  Bytes longs = {9, 1, 2, 3, 4, 5, 6, 7, 8};
  // Two 32-bit values starting at byte 1 are each reversed, and the leading 9 stays put.
  SwapLongs(longs.data() + 1, 2);
  EXPECT_EQ(longs, (Bytes{9, 4, 3, 2, 1, 8, 7, 6, 5}));

  SwapWords(words.data(), 0);
  EXPECT_EQ(words, (Bytes{0, 2, 1, 4, 3, 6, 5}));

  EXPECT_EQ(SwapLong(0x12345678u), 0x78563412u);
}

// Deflate has two codes, 8 and 32946. Values outside the list, such as 0, 9 and 65535, give
// ckUnknown.
TEST(CompressionKindFromTiffTag, MapsTheListedValues) {
  const std::pair<uint32_t, TCompressionKind> table[] = {
      {1, ckNone},          {2, ckFaxHuffman},      {3, ckFaxGroup3},         {4, ckFaxGroup4},
      {5, ckLZW},           {6, ckOldJpeg},         {7, ckJpeg},              {8, ckDeflate},
      {32946, ckDeflate},   {32771, ckFaxHuffmanWord}, {32773, ckPackBits},   {32766, ckNeXT},
      {32809, ckThunderscan}, {32895, ckIT8CTPad},  {32896, ckIT8LineWork},   {32897, ckIT8Monochrome},
      {32898, ckIT8BinaryLineArt}, {32908, ckPixarFilm}, {32909, ckPixarLog}, {32947, ckKodakDCS},
      {34661, ckJBIG},      {0, ckUnknown},         {9, ckUnknown},           {65535, ckUnknown}};
  // Streaming the tag into the failure message names the entry that failed.
  for (const auto& [tag, kind] : table) EXPECT_EQ(CompressionKindFromTiffTag(tag), kind) << "tag " << tag;
}

// ---- The reader base ----

// A reader of a made-up format, to watch the base's load frame at work: byte 0 is the row
// count, each row is one byte wide; a row byte 0xFF is "corrupt".
class ProbeReader : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(ProbeReader)

  static bool CanReadStream(TStream& stream) {
    StreamPositionGuard keep(stream);
    uint8_t first = 0;
    // An empty stream fails the length check before the byte is compared.
    return stream.Read(&first, 1) == 1 && first == 'P';
  }

  // The base call runs first and resets every field, so nothing from an earlier image survives.
  // The first byte then becomes the height.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override {
    TRasterGraphic::ReadProperties(stream, imageIndex);
    uint8_t rows = 0;
    stream.ReadBuffer(&rows, 1);
    Properties.PixelWidth = 1;
    Properties.PixelHeight = rows;
    return true;
  }

  void LoadFromStream(TStream& stream) override {
    // The scope is created before any read, so a throw from ReadBuffer or RaiseGraphicErrorFmt
    // still leaves through its cleanup. The tests show that cleanup empties the reader, clears
    // SourceStream and closes the progress phase.
    LoadScope scope(*this, stream);
    // Captured here because SourceStream is back to null once the load returns.
    seenSource = SourceStream;
    ReadProperties(stream, 0);
    ProgressStart(gesPreparing);
    SetPixelFormat(pf8bit);
    SetPalette(TPalette(2));
    SetSize(1, Properties.PixelHeight);
    for (int row = 0; row < Height(); ++row) {
      stream.ReadBuffer(ScanLine(row), 1);
      if (ScanLine(row)[0] == 0xFF) RaiseGraphicErrorFmt(gesInvalidImage, {"probe"});
      // Percent is row out of Height, rounded: with three rows, rows 0, 1 and 2 report 0, 33 and
      // 67.
      ProgressRow(row, Height());
    }
    ProgressEnd();
  }

  TStream* seenSource = nullptr;
};

using testing::ProgressEvent;
using testing::ProgressRecorder;

TEST(LoadScope, RecordsTheStreamAndReportsRowProgress) {
  TMemoryStream stream(Bytes{0xAA, 0xBB, 3, 1, 2, 3});
  // The reader must start at offset 2, so StreamStart is 2 and the row count read is 3.
  stream.SetPosition(2);
  ProbeReader reader;
  const ProgressRecorder progress(reader);
  reader.LoadFromStream(stream);

  EXPECT_EQ(reader.StreamStart, 2);
  EXPECT_EQ(reader.seenSource, &stream);
  EXPECT_EQ(reader.SourceStream, nullptr);
  EXPECT_EQ(reader.Height(), 3);
  // One starting event carries the "Preparing..." text. Each row then gets a running event whose
  // rectangle covers that one-pixel row, and a final ending event follows.
  const std::vector<ProgressEvent> expected = {
      {psStarting, 0, false, {0, 0, 1, 1}, "Preparing..."},
      {psRunning, 0, true, {0, 0, 1, 1}, ""},
      {psRunning, 33, true, {0, 1, 1, 2}, ""},
      {psRunning, 67, true, {0, 2, 1, 3}, ""},
      {psEnding, 0, false, {0, 3, 1, 4}, ""},
  };
  EXPECT_EQ(progress.Events(), expected);
}

TEST(LoadScope, AFailedLoadLeavesTheReaderEmpty) {
  ProbeReader reader;
  TMemoryStream good(Bytes{2, 5, 6});
  // The good load gives the failed load below an image, palette and properties to clear.
  reader.LoadFromStream(good);
  ASSERT_FALSE(reader.Empty());

  const ProgressRecorder progress(reader);
  // The third byte is row 1's value 0xFF, which raises the error mid-load.
  TMemoryStream corrupt(Bytes{3, 5, 0xFF, 7});
  EXPECT_THROW(reader.LoadFromStream(corrupt), EInvalidGraphic);
  EXPECT_TRUE(reader.Empty());
  EXPECT_TRUE(reader.Palette().empty());
  EXPECT_EQ(reader.Properties.PixelHeight, 0);
  EXPECT_EQ(reader.SourceStream, nullptr);
  ASSERT_FALSE(progress.Events().empty());
  EXPECT_EQ(progress.Events().back().stage, psEnding);  // the open phase is closed

  // The header claims 4 rows but only one row byte follows, so ReadBuffer throws EReadError on row
  // 1.
  TMemoryStream shortStream(Bytes{4, 1});
  EXPECT_THROW(reader.LoadFromStream(shortStream), EReadError);
  EXPECT_TRUE(reader.Empty());
}

TEST(ReadProperties, ClearsEveryFieldOfThePreviousImage) {
  ProbeReader reader;
  // Every field is given a non-default value so each expectation below proves it was reset.
  reader.Properties.FormatVersion = 7;
  reader.Properties.Flags = {ifTiled, ifGammaUsed};
  reader.Properties.PixelWidth = 99;
  reader.Properties.Scheme = psCMYK;
  reader.Properties.SourceGamma = 2.2f;
  reader.Properties.StripRows = {1, 2, 3};
  reader.Properties.ChromaSubsampling = {2, 2};
  reader.Properties.JpegTableData = {0xFF, 0xD8};
  reader.Properties.IsOverview = true;
  reader.Properties.PngFilterMethod = 4;

  TMemoryStream stream(Bytes{5});
  ASSERT_TRUE(reader.ReadProperties(stream, 0));
  TImageProperties expected;
  expected.PixelWidth = 1;
  expected.PixelHeight = 5;
  const TImageProperties& p = reader.Properties;
  EXPECT_EQ(p.FormatVersion, 0u);
  EXPECT_TRUE(p.Flags.empty());
  EXPECT_EQ(p.PixelWidth, 1);
  EXPECT_EQ(p.Scheme, psUnknown);
  // The gamma resets to 1.0, not 0.
  EXPECT_EQ(p.SourceGamma, 1.0f);
  EXPECT_TRUE(p.StripRows.empty());
  EXPECT_TRUE(p.ChromaSubsampling.empty());
  EXPECT_TRUE(p.JpegTableData.empty());
  EXPECT_FALSE(p.IsOverview);
  EXPECT_EQ(p.PngFilterMethod, 0);

  // The base knows no format.
  TRasterGraphic base;
  // The base returns false yet still clears the properties.
  base.Properties.PixelHeight = 3;
  EXPECT_FALSE(base.ReadProperties(stream, 0));
  EXPECT_EQ(base.Properties.PixelHeight, 0);
}

TEST(Assign, CopiesPropertiesOnlyFromAnotherReader) {
  ProbeReader source;
  TMemoryStream stream(Bytes{2, 8, 9});
  source.LoadFromStream(stream);
  source.Properties.StripRows = {4, 5};

  ProbeReader target;
  target.Properties.FormatVersion = 42;
  TBitmap plain;
  plain.SetPixelFormat(pf24bit);
  plain.SetSize(3, 4);
  // A plain bitmap supplies pixels but no properties, so FormatVersion keeps its 42.
  target.Assign(plain);
  EXPECT_EQ(target.Width(), 3);
  EXPECT_EQ(target.Properties.FormatVersion, 42u);

  // Another reader replaces the properties too, including StripRows set after its load.
  target.Assign(source);
  EXPECT_EQ(target.Properties.FormatVersion, 0u);
  EXPECT_EQ(target.Properties.PixelHeight, 2);
  EXPECT_EQ(target.Properties.StripRows, (TCardinalArray{4, 5}));
  EXPECT_EQ(target.Height(), 2);
  EXPECT_EQ(target.ScanLine(1)[0], 9);
}

// Counts the entries of /proc/self/fd, so it only works where that directory exists, as on Linux.
size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator{}));
}

TEST(CanReadFile, OpensTheFileOnlyForTheTest) {
  testing::ScratchDir dir;
  const std::string probe = dir.File("probe.bin");
  testing::WriteFileBytes(probe, {'P', 1});
  const std::string other = dir.File("other.bin");
  testing::WriteFileBytes(other, {'Q'});

  const size_t before = OpenDescriptors();
  EXPECT_TRUE(CanReadFile(ClassOf<ProbeReader>(), probe));
  EXPECT_FALSE(CanReadFile(ClassOf<ProbeReader>(), other));
  // TBitmap rejects the file because it does not start with "BM".
  EXPECT_FALSE(CanReadFile(ClassOf<TBitmap>(), other));  // no "BM"
  EXPECT_FALSE(CanReadFile(ClassOf<TIcon>(), probe));  // no signature test: never
  // An equal count shows each probe closed the file it opened.
  EXPECT_EQ(OpenDescriptors(), before);

  // A missing file raises EFOpenError and, as the next check shows, leaves no descriptor open.
  EXPECT_THROW(CanReadFile(ClassOf<ProbeReader>(), dir.File("missing.bin")), EFOpenError);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(RaiseErrors, CarryTheirClassAndText) {
  try {
    // The argument fills the format name inside the invalid-image message.
    RaiseGraphicErrorFmt(gesInvalidImage, {"PCX or SCR"});
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Cannot load image. Invalid or unexpected PCX or SCR image format.");
  }
  EXPECT_THROW(RaiseGraphicError("x"), EInvalidGraphic);
  EXPECT_THROW(RaiseConversionError("x"), EColorConversionError);
  EXPECT_THROW(RaiseCompressionError("x"), EGraphicCompression);
}

TEST(RequireRemaining, RaisesTheReadErrorWhenTheStreamHoldsTooFew) {
  TMemoryStream stream(std::vector<uint8_t>(10));
  stream.SetPosition(4);
  // A 10-byte stream at position 4 holds exactly 6 bytes, so 6 passes and 7 throws.
  RequireRemaining(stream, 6, "SGI");
  try {
    RequireRemaining(stream, 7, "SGI");
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error in SGI file.");
  }
  // Past the end nothing remains, so one byte fails and zero bytes still pass.
  stream.SetPosition(20);  // past the end holds nothing
  EXPECT_THROW(RequireRemaining(stream, 1, "SGI"), EReadError);
  RequireRemaining(stream, 0, "SGI");
}

}  // namespace
}  // namespace lumra
