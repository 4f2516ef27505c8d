// imaging/readers/rla.cpp — Wavefront RLA images: a 740-byte big-endian header, a table of one
// offset per scan line (bottom line first), and per line the channels red, green, blue and
// matte, each a 16-bit packed length followed by that many run-length coded bytes (for 16-bit
// channels: the line's high bytes, then its low bytes).
#include "imaging/readers/rla.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/raster_strings.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "RLA";
constexpr uint16_t kRevision = 0xFFFE;
// The display gamma that images are corrected for.
constexpr float kScreenGamma = 2.2f;

int16_t ReadSigned(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }
uint16_t ReadWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A zero-terminated text field of the header.
std::string_view TextField(const uint8_t* p, size_t size) {
  const char* text = reinterpret_cast<const char*>(p);
  return {text, static_cast<size_t>(std::find(text, text + size, '\0') - text)};
}

std::string Lowered(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

std::string_view Trimmed(std::string_view text) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The gamma text as a number; 1.0 (no gamma) when it is not a positive finite number.
float ParseGamma(std::string_view text) {
  text = Trimmed(text);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 1.0f;
  return std::isfinite(value) && value > 0 ? value : 1.0f;
}

// The header fields the reader uses; the descriptive texts are skipped.
struct RlaHeader {
  static constexpr size_t kSize = 740;

  int16_t activeLeft = 0, activeRight = 0, activeBottom = 0, activeTop = 0;
  int16_t colorChannels = 0, matteChannels = 0;
  uint16_t revision = 0;
  float gamma = 1.0f;
  std::string space;  // lower case
  uint16_t channelBits = 0;

  static RlaHeader Read(TStream& stream) {
    uint8_t raw[kSize];
    stream.ReadBuffer(raw, kSize);
    RlaHeader header;
    header.activeLeft = ReadSigned(raw + 8);
    header.activeRight = ReadSigned(raw + 10);
    header.activeBottom = ReadSigned(raw + 12);
    header.activeTop = ReadSigned(raw + 14);
    header.colorChannels = ReadSigned(raw + 20);
    header.matteChannels = ReadSigned(raw + 22);
    header.revision = ReadWord(raw + 26);
    header.gamma = ParseGamma(TextField(raw + 28, 16));
    header.space = Lowered(TextField(raw + 580, 32));
    header.channelBits = ReadWord(raw + 658);
    return header;
  }

  bool IsRla() const { return revision == kRevision && (space == "rgb" || space == "xyz"); }
  int Width() const { return activeRight - activeLeft + 1; }
  int Height() const { return std::abs(activeBottom - activeTop) + 1; }
};

// A 16-bit channel is one record of the line's high bytes followed by its low bytes; the
// colour manager takes big-endian samples, a high byte then its low byte.
void JoinHalves(const uint8_t* halves, uint8_t* samples, size_t width) {
  const uint8_t* high = halves;
  const uint8_t* low = halves + width;
  for (size_t x = 0; x < width; ++x) {
    samples[2 * x] = high[x];
    samples[2 * x + 1] = low[x];
  }
}

}  // namespace

// ---- The run-length packets ----

void TRLADecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  const uint8_t* in = source;
  const uint8_t* const inEnd = source + std::max(packedSize, 0);
  uint8_t* out = dest;
  uint8_t* const outEnd = dest + std::max(unpackedSize, 0);
  while (in < inEnd && out < outEnd) {
    const auto n = static_cast<int8_t>(*in++);
    if (n < 0) {
      const size_t count = std::min({static_cast<size_t>(-n), static_cast<size_t>(inEnd - in),
                                     static_cast<size_t>(outEnd - out)});
      std::memcpy(out, in, count);
      in += count;
      out += count;
    } else {
      if (in == inEnd) break;
      const size_t count = std::min(static_cast<size_t>(n) + 1, static_cast<size_t>(outEnd - out));
      std::memset(out, *in++, count);
      out += count;
    }
  }
}

// ---- The reader ----

// The image's bytes through one window that moves forwards: the lines usually follow each
// other in the file, so most channels cost a copy rather than a read of their own.
class TRLAGraphic::LineInput {
 public:
  LineInput(TStream& stream, int64_t start) : stream_(stream), start_(start), streamSize_(stream.Size()) {}

  // `length` bytes at `offset` from the start of the image; the platform's read error when the
  // stream does not hold them.
  const uint8_t* Fetch(uint64_t offset, size_t length) {
    if (offset < windowOffset_ || offset + length > windowOffset_ + windowSize_) Refill(offset, length);
    return buffer_.data() + (offset - windowOffset_);
  }

 private:
  static constexpr size_t kWindowBytes = 128 * 1024;

  void Refill(uint64_t offset, size_t length) {
    const uint64_t position = static_cast<uint64_t>(start_) + offset;
    const uint64_t available = position < static_cast<uint64_t>(streamSize_) ? streamSize_ - position : 0;
    const auto count = static_cast<size_t>(std::max<uint64_t>(length, std::min<uint64_t>(kWindowBytes, available)));
    if (buffer_.size() < count) buffer_.resize(count);
    windowSize_ = 0;
    stream_.SetPosition(static_cast<int64_t>(position));
    stream_.ReadBuffer(buffer_.data(), static_cast<int64_t>(length));
    const int64_t extra = stream_.Read(buffer_.data() + length, static_cast<int64_t>(count - length));
    windowOffset_ = offset;
    windowSize_ = length + static_cast<size_t>(std::max<int64_t>(extra, 0));
  }

  TStream& stream_;
  int64_t start_;
  int64_t streamSize_;
  std::vector<uint8_t> buffer_;
  uint64_t windowOffset_ = 0;
  size_t windowSize_ = 0;
};

bool TRLAGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() <= static_cast<int64_t>(RlaHeader::kSize)) return false;
  return RlaHeader::Read(stream).IsRla();
}

bool TRLAGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  const RlaHeader header = RlaHeader::Read(stream);
  if (header.revision != kRevision || header.space == "xyz" || header.Width() <= 0) return false;
  Properties.Flags = {ifBigEndian};
  Properties.SampleCount = static_cast<uint8_t>(header.colorChannels + (header.matteChannels == 1 ? 1 : 0));
  Properties.SampleBits = static_cast<uint8_t>(header.channelBits);
  Properties.PixelBits = static_cast<uint8_t>(Properties.SampleBits * Properties.SampleCount);
  Properties.Scheme = header.space != "rgb" ? psUnknown : header.matteChannels >= 1 ? psRGBAlpha : psRGB;
  Properties.SourceGamma = header.gamma;
  Properties.CompressionKind = ckRunLength;
  Properties.PixelWidth = header.Width();
  Properties.PixelHeight = header.Height();
  Properties.RowsBottomUp = header.activeBottom < header.activeTop;
  return true;
}

void TRLAGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  // An "xyz" file or a broken header would otherwise open as an empty picture without a word.
  if (!ReadProperties(stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  // Lines of red, green and blue (and one matte channel), of one or two bytes per sample.
  // Several matte channels would leave alpha without its sample.
  const uint8_t samplesNeeded = Properties.Scheme == psRGBAlpha ? 4 : 3;
  if (Properties.Scheme == psUnknown || Properties.SampleCount != samplesNeeded ||
      (Properties.SampleBits != 8 && Properties.SampleBits != 16))
    RaiseGraphicErrorFmt(gesInvalidColorFormat, {kFormatWord});
  ProgressStart(gesTransfering);
  ConfigureColorManager();
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  SetSize(Properties.PixelWidth, Properties.PixelHeight);
  ReadLines(stream);
  ProgressEnd();
}

void TRLAGraphic::ConfigureColorManager() {
  ColorConverter.SetSourceOptions({roSwapBytes});  // 16-bit samples are big-endian
  ColorConverter.SetSourceSampleCount(Properties.SampleCount);
  ColorConverter.SetTargetSampleCount(Properties.SampleCount);
  ColorConverter.SetSourceSampleBits(Properties.SampleBits);
  ColorConverter.SetTargetSampleBits(8);
  ColorConverter.SetSourceScheme(Properties.Scheme);
  ColorConverter.SetTargetScheme(Properties.Scheme == psRGBAlpha ? psBGRAlpha : psBGR);
  if (Properties.SourceGamma != 1.0f) {
    // The gamma text is the display's: its reciprocal is the gamma the samples are encoded
    // with, so that a 2.2 file passes unchanged to a 2.2 screen.
    ColorConverter.SetGammaValues(1.0f / Properties.SourceGamma, kScreenGamma);
    ColorConverter.SetTargetOptions(ColorConverter.TargetOptions() | TRowOptions{roGammaCorrect});
    Properties.Flags = Properties.Flags | TImageFlags{ifGammaUsed};
  }
}

void TRLAGraphic::ReadLines(TStream& stream) {
  const int width = Properties.PixelWidth;
  const int height = Properties.PixelHeight;
  // At most 65536 lines: the table is small enough to allocate before its bytes are read.
  const size_t lineCount = static_cast<size_t>(height);
  TCardinalArray offsets(lineCount);
  stream.ReadBuffer(offsets.data(), static_cast<int64_t>(lineCount * sizeof(uint32_t)));
  if constexpr (std::endian::native == std::endian::little) SwapLongs(offsets.data(), lineCount);

  const bool withMatte = ColorConverter.TargetScheme() == psBGRAlpha;
  const size_t channels = withMatte ? 4 : 3;
  const bool wideSamples = Properties.SampleBits == 16;
  const size_t channelBytes = static_cast<size_t>(width) * (wideSamples ? 2 : 1);
  std::vector<uint8_t> store(channelBytes * channels);
  const void* sources[4] = {};
  for (size_t c = 0; c < channels; ++c) sources[c] = store.data() + c * channelBytes;
  std::vector<uint8_t> halves(wideSamples ? channelBytes : 0);

  LineInput input(stream, StreamStart);
  TRLADecoder decoder;
  for (int line = 0; line < height; ++line) {
    uint64_t at = offsets[static_cast<size_t>(line)];
    for (size_t c = 0; c < channels; ++c) {
      const uint16_t packedLength = ReadWord(input.Fetch(at, 2));
      const uint8_t* packed = input.Fetch(at + 2, packedLength);
      at += 2 + uint64_t{packedLength};
      uint8_t* plane = store.data() + c * channelBytes;
      uint8_t* unpacked = wideSamples ? halves.data() : plane;
      // Runs that stop short leave zeros, never the previous line.
      std::memset(unpacked, 0, channelBytes);
      decoder.Decompress(packed, unpacked, packedLength, static_cast<int>(channelBytes));
      if (wideSamples) JoinHalves(halves.data(), plane, static_cast<size_t>(width));
    }
    const int row = Properties.RowsBottomUp ? height - 1 - line : line;
    ColorConverter.ConvertRow(sources, channels, ScanLine(row), static_cast<uint32_t>(width), 0xFF);
    ProgressRow(line, height);
  }
}

}  // namespace lumra
