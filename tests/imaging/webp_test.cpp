/*
 * Tests the WebP reader TWebPGraphic against fixture files, libwebp's own encoder and decoder, and
 * the dwebp tool. Helpers near the top build WebP files chunk by chunk (RIFF header, padded
 * chunks, VP8X header) and split fixtures back into chunks. Tests use them to splice in ICC
 * profiles, change canvas sizes or damage data. Still and animated pictures are compared pixel for
 * pixel with their source PNGs and with libwebp decodings, and a frame is chosen by setting
 * ImageIndex before LoadFromStream. Further tests cover signature detection, property reading,
 * opening through the picture loader, progress reports, bad files that must fail with set errors,
 * and the bitmap allocation limit.
 */
#include "imaging/readers/webp.h"

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/open_picture.h"
#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/color_profiles.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/png_reading.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/reader_checks.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BadFileCase;
using testing::OurRgba;
using testing::SamePixels;

Bytes Fixture(const std::string& name) { return testing::ReadFileBytes(testing::DataFile("webp/" + name)); }
std::unique_ptr<TWebPGraphic> Load(const Bytes& file) { return testing::LoadBytes<TWebPGraphic>(file); }

// ImageIndex must be set before LoadFromStream, since it picks which frame the load decodes;
// indexes count from 0.
std::unique_ptr<TWebPGraphic> LoadFrame(const Bytes& file, uint32_t index) {
  auto webp = std::make_unique<TWebPGraphic>();
  webp->ImageIndex = index;
  TMemoryStream stream(file);
  webp->LoadFromStream(stream);
  return webp;
}

// The picture a fixture was made from, as RGBA.
Bytes SourceRgba(const std::string& png) { return testing::ReadPng(testing::DataFile("webp/" + png)).Rgba; }

// Encoders may keep any colour under alpha 0; such pixels read as transparent black here.
Bytes WithoutHiddenColors(Bytes rgba) {
  // The bound at + 4 <= size stops at the last whole pixel, so a trailing partial pixel is left as
  // it is.
  for (size_t at = 0; at + 4 <= rgba.size(); at += 4) {
    if (rgba[at + 3] == 0) std::fill_n(rgba.begin() + static_cast<std::ptrdiff_t>(at), 3, 0);
  }
  return rgba;
}

// ---- Building files chunk by chunk ----

void PutLE(Bytes& out, uint32_t value, int bytes) {
  // Writes the low byte first (little-endian), as RIFF and VP8X fields are stored; with bytes = 3,
  // a width field of 36 becomes 0x24, 0, 0.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Chunk(const std::string& fourCC, const Bytes& payload) {
  Bytes chunk(fourCC.begin(), fourCC.end());
  // The size field holds the unpadded payload length; the pad byte added below is not counted in
  // it.
  PutLE(chunk, static_cast<uint32_t>(payload.size()), 4);
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  // RIFF chunks start on even offsets, so an odd payload gets one zero byte; a 5-byte payload
  // makes a 14-byte chunk.
  if (payload.size() % 2 != 0) chunk.push_back(0);
  return chunk;
}

Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body = {'W', 'E', 'B', 'P'};
  for (const Bytes& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  Bytes file = {'R', 'I', 'F', 'F'};
  // The RIFF size counts the "WEBP" tag and every chunk, but not the 8 bytes of "RIFF" and the
  // size itself.
  PutLE(file, static_cast<uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// The chunks of a file after its RIFF header, whole (header and padding included).
std::vector<Bytes> Chunks(const Bytes& file) {
  std::vector<Bytes> chunks;
  // Offset 12 skips "RIFF", its size and "WEBP"; parsing stops when fewer than 8 bytes remain for
  // a chunk header.
  for (size_t at = 12; at + 8 <= file.size();) {
    // The top byte is widened to uint32_t before the shift because a uint8_t promotes to int, and
    // shifting a value of 0x80 or more left by 24 would overflow int.
    const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t{file[at + 7]} << 24;
    // The odd-size pad byte is included, so a 5-byte payload at offset 12 ends at 26 and the next
    // chunk starts there.
    const size_t end = at + 8 + size + size % 2;
    chunks.emplace_back(file.begin() + at, file.begin() + end);
    at = end;
  }
  return chunks;
}

// The extended header: flags (0x20 ICC profile, 0x10 alpha, 0x02 animation), canvas size.
Bytes Vp8x(uint8_t flags, uint32_t width, uint32_t height) {
  Bytes payload = {flags, 0, 0, 0};
  // Canvas sizes are stored minus one in 3 bytes, so a width of 37 is written as 36.
  PutLE(payload, width - 1, 3);
  PutLE(payload, height - 1, 3);
  return Chunk("VP8X", payload);
}

// A still picture that libwebp's own encoder made, lossless, from the given BGR pixels.
Bytes EncodeLossless(const Bytes& bgr, int width, int height) {
  uint8_t* output = nullptr;
  // The stride is 3 * width because the input is tightly packed BGR with no row padding.
  const size_t size = WebPEncodeLosslessBGR(bgr.data(), width, height, 3 * width, &output);
  Bytes file(output, output + size);
  // The buffer belongs to libwebp, so it is copied out and released with WebPFree rather than
  // delete.
  WebPFree(output);
  return file;
}

Bytes Noise(size_t count) {
  Bytes bytes(count);
  uint32_t seed = 12345;
  // A fixed seed gives the same pseudo-random bytes on every run, and noise compresses so poorly
  // that the lossless file in ReportsProgress stays large.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  return bytes;
}

// ---- Files made by libwebp's tools ----

struct StillCase {
  const char* file;
  bool alpha;
  const char* source;  // the PNG a lossless file keeps exactly, or nullptr for lossy files
};

// Each test runs once per StillCase listed in INSTANTIATE_TEST_SUITE_P below.
class WebPStill : public ::testing::TestWithParam<StillCase> {};

TEST_P(WebPStill, DecodesAsDwebpDoes) {
  const StillCase& c = GetParam();
  const auto webp = testing::LoadDataFile<TWebPGraphic>(std::string("webp/") + c.file);
  // Alpha pictures come out as 32-bit with defined alpha; pictures without alpha come out as
  // 24-bit with alpha ignored.
  EXPECT_EQ(webp->PixelFormat(), c.alpha ? pf32bit : pf24bit);
  EXPECT_EQ(webp->AlphaFormat(), c.alpha ? afDefined : afIgnored);
  EXPECT_EQ(webp->Properties.Scheme, c.alpha ? psRGBAlpha : psRGB);
  EXPECT_EQ(webp->Properties.PixelBits, c.alpha ? 32 : 24);
  EXPECT_TRUE(webp->IccProfile().empty());
  const Bytes ours = OurRgba(*webp);
  if (c.source != nullptr) {
    EXPECT_TRUE(SamePixels(ours, SourceRgba(c.source), webp->Width()));
  }

  // The skip comes after the source-PNG check, so that check still runs where dwebp is missing.
  if (!testing::HaveProgram("dwebp")) GTEST_SKIP() << "dwebp is not installed";
  // dwebp writes a PAM image to standard output, which NetpbmDecoding reads back as width, height
  // and pixels.
  const auto peer = testing::NetpbmDecoding({"dwebp", "-quiet", "-pam", "-o", "-"},
                                            testing::DataFile(std::string("webp/") + c.file));
  EXPECT_EQ(webp->Width(), peer.width);
  EXPECT_EQ(webp->Height(), peer.height);
  // The same library decodes for both, so even lossy pictures agree exactly.
  EXPECT_TRUE(SamePixels(ours, testing::RgbaOf(peer), peer.width));
}

INSTANTIATE_TEST_SUITE_P(Files, WebPStill,
                         ::testing::Values(StillCase{"lossless_rgb.webp", false, "frame0.png"},
                                           StillCase{"lossless_rgba.webp", true, "frame0_rgba.png"},
                                           StillCase{"lossy_rgb.webp", false, nullptr},
                                           StillCase{"lossy_rgba.webp", true, nullptr}),
                         [](const auto& info) {
                           // The test name is the file name up to its first dot, e.g.
                           // "lossless_rgb.webp" gives "lossless_rgb".
                           const std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// Each frame as it is shown: the second frame of animated.webp is stored as the rectangle that
// changed, drawn over the first.
TEST(WebPRead, AnimationFrames) {
  struct Case {
    const char* file;
    std::vector<const char*> frames;
    bool alpha;
  };
  const Case cases[] = {
      {"animated.webp", {"frame0.png", "frame1.png", "frame2.png"}, false},
      {"animated_rgba.webp", {"frame0_rgba.png", "frame1_rgba.png"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = Fixture(c.file);
    TWebPGraphic counter;
    TMemoryStream stream(file);
    EXPECT_EQ(counter.ImageCount(stream), c.frames.size());
    // ImageCount must leave the stream where it found it, so the same stream could still be loaded
    // afterwards.
    EXPECT_EQ(stream.Position(), 0);
    for (uint32_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      const auto webp = LoadFrame(file, i);
      EXPECT_EQ(webp->PixelFormat(), c.alpha ? pf32bit : pf24bit);
      EXPECT_EQ(webp->AlphaFormat(), c.alpha ? afDefined : afIgnored);
      EXPECT_EQ(webp->Properties.Scheme, c.alpha ? psRGBAlpha : psRGB);
      // Both sides pass through WithoutHiddenColors, so colour the encoder kept under alpha 0
      // cannot make frames differ.
      EXPECT_TRUE(SamePixels(WithoutHiddenColors(OurRgba(*webp)), WithoutHiddenColors(SourceRgba(c.frames[i])),
                             webp->Width()));
    }
    try {
      LoadFrame(file, static_cast<uint32_t>(c.frames.size()));
      ADD_FAILURE() << "a frame past the last loaded";
    } catch (const EInvalidGraphic& e) {
      // The message numbers images from 1, so for a 3-frame file, index 3 is reported as "image
      // number 4".
      EXPECT_EQ(std::string(e.what()),
                "Cannot load image. The WebP file holds no image number " + std::to_string(c.frames.size() + 1) + ".");
    }
  }

  // A still picture is one image.
  TWebPGraphic still;
  TMemoryStream stream(Fixture("lossy_rgb.webp"));
  EXPECT_EQ(still.ImageCount(stream), 1u);
  EXPECT_THROW(LoadFrame(Fixture("lossy_rgb.webp"), 1), EInvalidGraphic);
}

// The ICCP chunk's bytes are the picture's profile, still or animated; a file without one
// leaves none from the file loaded before.
TEST(WebPRead, KeepsTheColorProfile) {
  const Bytes profile = testing::WideGamutProfile();
  const std::vector<Bytes> lossy = Chunks(Fixture("lossy_rgba.webp"));  // VP8X, ALPH, VP8
  ASSERT_EQ(lossy.size(), 3u);
  // Flags 0x30 declare the ICC profile and alpha, and the ALPH and VP8 chunks of lossy_rgba.webp
  // are reused under the new header.
  const Bytes still = Riff({Vp8x(0x30, 37, 23), Chunk("ICCP", profile), lossy[1], lossy[2]});
  std::vector<Bytes> animation = Chunks(Fixture("animated.webp"));  // VP8X, ANIM, ANMF...
  // Flags 0x22 declare the ICC profile and animation; the profile chunk goes in straight after
  // this header.
  animation[0] = Vp8x(0x22, 37, 23);
  animation.insert(animation.begin() + 1, Chunk("ICCP", profile));

  // One reader is reused for every load, so the last check shows that loading a file without a
  // profile clears the one kept before.
  TWebPGraphic webp;
  for (const Bytes& file : {still, Riff(animation)}) {
    TMemoryStream stream(file);
    webp.LoadFromStream(stream);
    EXPECT_EQ(webp.IccProfile(), profile);
  }
  // Adding the profile chunk must not change the decoded pixels.
  EXPECT_TRUE(SamePixels(OurRgba(*Load(still)), OurRgba(*Load(Fixture("lossy_rgba.webp"))), 37));
  TMemoryStream plain(Fixture("lossless_rgb.webp"));
  webp.LoadFromStream(plain);
  EXPECT_TRUE(webp.IccProfile().empty());
}

TEST(WebPRead, ReadPropertiesAndSignature) {
  TWebPGraphic webp;
  TMemoryStream file(Fixture("animated_rgba.webp"));
  ASSERT_TRUE(webp.ReadProperties(file, 0));
  EXPECT_EQ(webp.Properties.PixelWidth, 37);
  EXPECT_EQ(webp.Properties.PixelHeight, 23);
  EXPECT_EQ(webp.Properties.Scheme, psRGBAlpha);
  EXPECT_EQ(webp.Properties.SampleBits, 8);
  EXPECT_EQ(webp.Properties.SampleCount, 4);
  TMemoryStream notWebP(testing::ReadFileBytes(testing::DataFile("png/rgb8.png")));
  EXPECT_FALSE(webp.ReadProperties(notWebP, 0));

  const auto recognised = [](const Bytes& bytes) {
    TMemoryStream stream(bytes);
    const bool result = TWebPGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  for (const char* name : {"lossless_rgb.webp", "lossy_rgb.webp", "lossy_rgba.webp", "animated.webp"}) {
    EXPECT_TRUE(recognised(Fixture(name))) << name;
  }
  Bytes wave = Fixture("lossy_rgb.webp");
  // 20 bytes are the 12-byte RIFF header plus one 8-byte chunk header, the least this check
  // accepts; 19 bytes fall short.
  EXPECT_TRUE(recognised(Bytes(wave.begin(), wave.begin() + 20)));  // the headers alone
  EXPECT_FALSE(recognised(Bytes(wave.begin(), wave.begin() + 19)));
  // Byte 12 is the first letter of the first chunk's tag, so the file no longer starts with a
  // picture chunk.
  wave[12] = 'X';  // no picture chunk first
  EXPECT_FALSE(recognised(wave));
  // Offset 8 holds the RIFF form type, which must be "WEBP".
  std::copy_n("WAVE", 4, wave.begin() + 8);
  EXPECT_FALSE(recognised(wave));
}

TEST(WebPRead, OpensThroughThePictureLoader) {
  // The loader's formats are registered here and released at the end of the test.
  StartFormatLibrary();
  testing::ScratchDir dir;
  // The upper-case and unknown extensions must still open as WebP, so the loader does not depend
  // on the extension's case alone.
  for (const char* name : {"picture.webp", "picture.WEBP", "picture.unknown"}) {
    const std::string file = dir.File(name);
    testing::WriteFileBytes(file, Fixture("animated.webp"));
    const std::unique_ptr<TGraphic> picture = OpenPicture(file);
    EXPECT_STREQ(picture->ClassName(), "TWebPGraphic") << name;
    EXPECT_EQ(picture->Width(), 37);
    EXPECT_EQ(PictureImageCount(file), 3u);
  }
  StopFormatLibrary();
}

// A picture larger than a piece of the file the decoder takes at a time reports the rows
// done after each piece, and comes out as libwebp's simple decoding does.
TEST(WebPRead, ReportsProgress) {
  constexpr int kWidth = 512, kHeight = 384;
  // 512 × 384 noise pixels at 3 bytes each give a lossless file that the assertion below requires
  // to exceed 512 KiB.
  const Bytes file = EncodeLossless(Noise(size_t{3} * kWidth * kHeight), kWidth, kHeight);
  ASSERT_GT(file.size(), size_t{512} * 1024);
  TWebPGraphic webp;
  const testing::ProgressRecorder progress(webp);
  TMemoryStream stream(file);
  webp.LoadFromStream(stream);

  const auto& events = progress.Events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front().stage, psStarting);
  EXPECT_EQ(events.back().stage, psEnding);
  // Events between the first and last must all be running reports below 100 percent that never go
  // down.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].stage, psRunning);
    EXPECT_LT(events[i].percent, 100);
    if (i > 1) {
      EXPECT_GE(events[i].percent, events[i - 1].percent);
    }
  }

  int width = 0, height = 0;
  uint8_t* decoded = WebPDecodeBGR(file.data(), file.size(), &width, &height);
  ASSERT_NE(decoded, nullptr);
  // Rows 0, 97, 194 and 291 are compared, each 3 * kWidth bytes of BGR as WebPDecodeBGR returns
  // them.
  for (int y = 0; y < kHeight; y += 97) {
    EXPECT_EQ(testing::Row(webp, y), Bytes(decoded + size_t{3} * kWidth * y, decoded + size_t{3} * kWidth * (y + 1)))
        << "row " << y;
  }
  WebPFree(decoded);
}

// ---- Files that must fail, each with a clear error and the reader left empty ----

class WebPBadFile : public testing::BadFileTest {};

TEST_P(WebPBadFile, FailsCleanly) {
  TWebPGraphic webp;
  // A sound fixture is passed along with the bad case, and afterwards the reader must keep neither
  // a width nor a profile.
  testing::ExpectFailsCleanly(webp, GetParam(), Fixture("lossless_rgba.webp"));
  EXPECT_EQ(webp.Properties.PixelWidth, 0);
  EXPECT_TRUE(webp.IccProfile().empty());
}

const char* const kNotWebP = "Cannot load image. Invalid or unexpected WebP image format.";
const char* const kDecoder = "Cannot load image. The WebP decoder stopped: ";

Bytes FirstBytes(Bytes file, size_t count) {
  // Truncates the file; a count larger than the file would pad it with zeros instead.
  file.resize(count);
  return file;
}

// The file with `count` bytes from `at` on inverted.
Bytes Damaged(Bytes file, size_t at, size_t count) {
  // XOR with 0xFF inverts each byte; at + count must not pass the end of the file.
  for (size_t i = at; i < at + count; ++i) file[i] ^= 0xFF;
  return file;
}

// The file's RIFF size field set to `size`.
Bytes WithRiffSize(Bytes file, uint32_t size) {
  // Keeps "RIFF", writes the new size, then appends the rest of lossy_rgb.webp from its "WEBP" tag
  // on.
  file.resize(8);
  PutLE(file, size, 4);
  const Bytes original = Fixture("lossy_rgb.webp");
  file.insert(file.end(), original.begin() + 8, original.end());
  return file;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebPBadFile,
    ::testing::Values(
        BadFileCase{"NotWebP", testing::ReadFileBytes(testing::DataFile("pcx/rgb24.pcx")), kNotWebP},
        BadFileCase{"TooShortForTheRiffHeader", FirstBytes(Fixture("lossy_rgb.webp"), 11), nullptr},
        BadFileCase{"CutAfterTheRiffHeader", FirstBytes(Fixture("lossy_rgb.webp"), 12), nullptr},
        BadFileCase{"CutInTheFirstChunk", FirstBytes(Fixture("lossless_rgb.webp"), 30), nullptr},
        BadFileCase{"CutInThePicture", FirstBytes(Fixture("lossy_rgb.webp"), 300), nullptr},
        BadFileCase{"CutBeforeTheLastByte", FirstBytes(Fixture("lossless_rgba.webp"), 2171), nullptr},
        BadFileCase{"CutInTheLastFrame", FirstBytes(Fixture("animated.webp"), 3000), nullptr},
        BadFileCase{"RiffSizeTooSmallForAChunk", WithRiffSize(Fixture("lossy_rgb.webp"), 8), kNotWebP},
        BadFileCase{"RiffSizeEndsInsideTheChunk", WithRiffSize(Fixture("lossy_rgb.webp"), 200), kNotWebP},
        BadFileCase{"NoPictureChunk", Riff({Chunk("EXIF", {1, 2, 3})}), kNotWebP},
        BadFileCase{"PictureChunkEmpty", Riff({Chunk("VP8L", {})}), kNotWebP},
        BadFileCase{"LosslessDataDamaged", Damaged(Fixture("lossless_rgb.webp"), 40, 64), kDecoder},
        BadFileCase{"AnimationFrameDamaged", Damaged(Fixture("animated.webp"), 100, 64), kDecoder},
        BadFileCase{"CanvasSmallerThanTheFrame",
                    Riff({Vp8x(0, 20, 23), Chunks(Fixture("lossy_rgb.webp"))[0]}), kNotWebP}),
    [](const auto& info) { return std::string(info.param.name); });

class AllocationLimitScope {
 public:
  // Saves the current limit and sets a new one; the destructor puts the old value back even when a
  // test fails.
  explicit AllocationLimitScope(size_t bytes) : saved_(TBitmap::AllocationLimit()) { TBitmap::SetAllocationLimit(bytes); }
  ~AllocationLimitScope() { TBitmap::SetAllocationLimit(saved_); }
  // Copying is deleted so the saved limit is restored only once.
  AllocationLimitScope(const AllocationLimitScope&) = delete;
  AllocationLimitScope& operator=(const AllocationLimitScope&) = delete;

 private:
  size_t saved_;
};

// A picture larger than the bitmap may be is refused before the decoder allocates anything.
TEST(WebPRead, LargerThanTheAllocationLimit) {
  // 1 MiB is 1,048,576 bytes, far below the 3,000,000 bytes that 1000 × 1000 pixels need at 3
  // bytes each.
  const AllocationLimitScope limit(size_t{1} << 20);
  const Bytes flat = EncodeLossless(Bytes(size_t{3} * 1000 * 1000, 0x40), 1000, 1000);
  std::vector<Bytes> animation = Chunks(Fixture("animated.webp"));
  // Only the canvas grows to 1000 × 1000 while the frames stay small, so the refusal must come
  // from the canvas size alone.
  animation[0] = Vp8x(0x02, 1000, 1000);
  for (const Bytes& file : {flat, Riff(animation)}) {
    TWebPGraphic webp;
    TMemoryStream stream(file);
    try {
      webp.LoadFromStream(stream);
      ADD_FAILURE() << "loaded";
    } catch (const EOutOfResources& e) {
      // rfind with position 0 matches only at the start, so this checks that the message begins
      // with that text.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot create a bitmap of", 0), 0u) << e.what();
    }
    EXPECT_TRUE(webp.Empty());
  }
}

}  // namespace
}  // namespace lumra
