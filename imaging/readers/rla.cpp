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
#include "platform/stream_input.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "RLA";
constexpr uint16_t kRevision = 0xFFFE;
// The display gamma that images are corrected for.
constexpr float kScreenGamma = 2.2f;

int16_t LoadSignedBE16(const uint8_t* p) { return static_cast<int16_t>(LoadBE16(p)); }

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

}  // namespace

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
    header.activeLeft = LoadSignedBE16(raw + 8);
    header.activeRight = LoadSignedBE16(raw + 10);
    header.activeBottom = LoadSignedBE16(raw + 12);
    header.activeTop = LoadSignedBE16(raw + 14);
    header.colorChannels = LoadSignedBE16(raw + 20);
    header.matteChannels = LoadSignedBE16(raw + 22);
    header.revision = LoadBE16(raw + 26);
    header.gamma = ParseGamma(TextField(raw + 28, 16));
    header.space = Lowered(TextField(raw + 580, 32));
    header.channelBits = LoadBE16(raw + 658);
    return header;
  }

  bool IsRla() const { return revision == kRevision && (space == "rgb" || space == "xyz"); }
  int Width() const { return activeRight - activeLeft + 1; }
  int Height() const { return std::abs(activeBottom - activeTop) + 1; }
};

namespace {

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

bool TRLAGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() <= static_cast<int64_t>(RlaHeader::kSize)) return false;
  return RlaHeader::Read(stream).IsRla();
}

bool TRLAGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  return ReadHeader(stream).has_value();
}

// Nothing for the "xyz" channel space or a header that is not RLA's; one that is is
// described in the properties.
std::optional<RlaHeader> TRLAGraphic::ReadHeader(TStream& stream) {
  const RlaHeader header = RlaHeader::Read(stream);
  if (header.revision != kRevision || header.space == "xyz" || header.Width() <= 0) return std::nullopt;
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
  return header;
}

void TRLAGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  // An "xyz" file or a broken header would otherwise open as an empty picture without a word.
  TRasterGraphic::ReadProperties(stream, 0);
  if (!ReadHeader(stream)) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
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
  const bool correctGamma = Properties.SourceGamma != 1.0f;
  ColorConverter.Configure({
      .SourceScheme = Properties.Scheme,
      .SourceSampleBits = Properties.SampleBits,
      .SourceSampleCount = Properties.SampleCount,
      .TargetScheme = Properties.Scheme == psRGBAlpha ? psBGRAlpha : psBGR,
      .TargetSampleBits = 8,
      .TargetSampleCount = Properties.SampleCount,
      .SourceOptions = {roSwapBytes},  // 16-bit samples are big-endian
      .TargetOptions = correctGamma ? TRowOptions{roGammaCorrect} : TRowOptions{},
  });
  if (correctGamma) {
    // The gamma text is the display's: its reciprocal is the gamma the samples are encoded
    // with, so that a 2.2 file passes unchanged to a 2.2 screen.
    ColorConverter.SetGammaValues(1.0f / Properties.SourceGamma, kScreenGamma);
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

  // The lines usually follow each other in the file: most channels cost a copy from the
  // window rather than a read of their own.
  TStreamWindow input(stream, StreamStart);
  TRLADecoder decoder;
  for (int line = 0; line < height; ++line) {
    uint64_t at = offsets[static_cast<size_t>(line)];
    for (size_t c = 0; c < channels; ++c) {
      const uint16_t packedLength = LoadBE16(input.FetchExact(at, 2).data());
      const uint8_t* packed = input.FetchExact(at + 2, packedLength).data();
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
