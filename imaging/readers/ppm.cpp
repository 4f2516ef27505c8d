// imaging/readers/ppm.cpp — portable maps: "P" and a kind digit, then the width, the height
// and (except in bitmaps) the maximum sample value as decimal text, then the pixels: decimal
// text in the plain kinds 1 to 3, bytes in the raw kinds 4 to 6.
#include "imaging/readers/ppm.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/stream_input.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "PBM, PGM or PPM";
constexpr const char* kReadErrorWord = "PPM";
constexpr uint32_t kLargestMaxValue = 65535;  // two-byte samples
constexpr uint8_t kFirstKind = 1;
constexpr uint8_t kLastKind = 6;

[[noreturn]] void RaiseReadError() { RaiseStreamReadError(kReadErrorWord); }

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Appends a decimal digit; absurd numbers stop at the largest value instead of wrapping round
// to a plausible one.
uint32_t AppendDigit(uint32_t value, int digit) {
  constexpr uint32_t kLastSafe = (UINT32_MAX - 9) / 10;
  return value > kLastSafe ? UINT32_MAX : value * 10 + static_cast<uint32_t>(digit - '0');
}

int Side(uint32_t number) { return static_cast<int>(std::min<uint32_t>(number, INT_MAX)); }

}  // namespace

// The stream, read ahead in blocks of 4096 bytes: text is parsed byte by byte from the block,
// long runs of raw bytes go straight from the stream to their place.
class TPPMGraphic::Input {
 public:
  explicit Input(TStream& stream) : input_(stream, 4096) {}

  // The end of the stream raises the read error.
  uint8_t NextByte() {
    const int c = input_.Next();
    if (c < 0) RaiseReadError();
    return static_cast<uint8_t>(c);
  }

  // The next number. Any bytes before its digits are skipped, and so are comments: "#" to the
  // end of its line. The byte after the digits is consumed (a "#" there starts a comment,
  // skipped too); the end of the stream also ends a number.
  uint32_t ReadNumber() {
    uint32_t value = AppendDigit(0, SkipToDigit());
    for (int next = input_.Next(); next >= 0; next = input_.Next()) {
      if (!IsDigit(next)) {
        if (next == '#') SkipComment();
        break;
      }
      value = AppendDigit(value, next);
    }
    return value;
  }

  // The next digit alone, skipping as ReadNumber does (plain bitmaps need no separators).
  uint8_t ReadDigit() { return static_cast<uint8_t>(SkipToDigit() - '0'); }

  void ReadBytes(uint8_t* target, size_t count) {
    if (input_.Read(target, count) != count) RaiseReadError();
  }

  // Leaves the stream right after the bytes consumed.
  void ReturnUnused() { input_.ReturnUnused(); }

 private:
  // Consumes bytes up to and including the first digit, and returns it.
  int SkipToDigit() {
    for (;;) {
      const uint8_t c = NextByte();
      if (IsDigit(c)) return c;
      if (c == '#') SkipComment();
    }
  }

  // Up to and including the line end; a comment may also end the stream.
  void SkipComment() {
    for (int c = input_.Next(); c >= 0; c = input_.Next()) {
      if (c == '\n' || c == '\r') return;
    }
  }

  TReadAhead input_;
};

// What one load needs besides the bitmap.
struct TPPMGraphic::RowContext {
  RowContext(TStream& stream, const Header& header, size_t rowSamples) : header(header), input(stream) {
    if (header.NeedsScaleTable()) {
      scale.resize(header.MaxValue + 1);
      for (uint32_t v = 0; v <= header.MaxValue; ++v) scale[v] = static_cast<uint8_t>(v * 255 / header.MaxValue);
    }
    if (header.IsPixelMap() || header.HasWideSamples()) fileRow.resize(rowSamples * (header.HasWideSamples() ? 2 : 1));
  }

  const Header& header;
  Input input;
  // File sample -> 0 .. 255 for every value up to the maximum; empty where the samples need no
  // scaling of ours.
  std::vector<uint8_t> scale;
  // One row of file samples, for rows that cannot be read into the bitmap as they are.
  std::vector<uint8_t> fileRow;
};

bool TPPMGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() < 11) return false;
  uint8_t magic[10];
  stream.ReadBuffer(magic, sizeof magic);
  return magic[0] == 'P' && magic[1] >= '0' + kFirstKind && magic[1] <= '0' + kLastKind;
}

bool TPPMGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  return ReadHeader(stream).has_value();
}

// Leaves the stream right after the header.
std::optional<TPPMGraphic::Header> TPPMGraphic::ReadHeader(TStream& stream) {
  Properties.CompressionKind = ckNone;
  Input input(stream);
  const std::optional<Header> header = ParseHeader(input);
  input.ReturnUnused();
  return header;
}

// The numbers follow the magic directly: on its line or on the next ones. Nothing unless it is
// a usable P1 to P6 header; what is read of one is described in the properties.
std::optional<TPPMGraphic::Header> TPPMGraphic::ParseHeader(Input& input) {
  Header header;
  if (input.NextByte() != 'P') return std::nullopt;
  const uint8_t kind = input.NextByte();
  if (!IsDigit(kind)) throw EConvertError(Format(gesNotAnInteger, {std::string(1, static_cast<char>(kind))}));
  header.Kind = static_cast<uint8_t>(kind - '0');
  if (header.Kind < kFirstKind || header.Kind > kLastKind) return std::nullopt;

  Properties.PixelWidth = Side(input.ReadNumber());
  Properties.PixelHeight = Side(input.ReadNumber());
  if (!header.IsBitmap()) header.MaxValue = input.ReadNumber();
  if (header.MaxValue == 0 || header.MaxValue > kLargestMaxValue) return std::nullopt;

  Properties.Scheme = header.IsPixelMap() ? psRGB : psIndexed;
  Properties.SampleCount = header.IsPixelMap() ? 3 : 1;
  Properties.SampleBits = header.IsBitmap() ? 1 : header.MaxValue > 255 ? 16 : 8;
  Properties.PixelBits = static_cast<uint8_t>(Properties.SampleCount * Properties.SampleBits);
  return header;
}

void TPPMGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  TRasterGraphic::ReadProperties(stream, 0);
  const std::optional<Header> header = ReadHeader(stream);
  if (!header) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  ProgressStart(gesTransfering);
  // Before anything is allocated: a header cannot ask for more rows than the file holds.
  RequireRemaining(stream, LeastDataBytes(*header), kReadErrorWord);

  ConfigureColorManager(*header);
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  if (!header->IsPixelMap()) SetPalette(ColorConverter.BuildGrayPalette(header->IsBitmap()));
  if (Properties.PixelWidth > 0 && Properties.PixelHeight > 0) {
    SetSize(Properties.PixelWidth, Properties.PixelHeight);
    RowContext context(stream, *header, RowSampleCount());
    ReadRows(context);
    context.input.ReturnUnused();
  }
  ProgressEnd();
}

// The manager takes 8-bit samples, or a raw file's own big-endian words when their maximum
// is 65535. Our table scales the others as the manager scales words: v * 255 div maximum.
void TPPMGraphic::ConfigureColorManager(const Header& header) {
  const bool wordsAsStored = header.ManagerTakesWords();
  ColorConverter.Configure({
      .SourceScheme = Properties.Scheme,
      .SourceSampleBits = static_cast<uint8_t>(header.IsBitmap() ? 1 : wordsAsStored ? 16 : 8),
      .SourceSampleCount = Properties.SampleCount,
      .TargetScheme = header.IsPixelMap() ? psBGR : psIndexed,
      .TargetSampleBits = static_cast<uint8_t>(header.IsBitmap() ? 1 : 8),
      .TargetSampleCount = Properties.SampleCount,
      .SourceOptions = wordsAsStored ? TRowOptions{roSwapBytes} : TRowOptions{},
  });
}

// The fewest bytes the pixel data can take: raw rows as they are, plain data a digit per sample.
uint64_t TPPMGraphic::LeastDataBytes(const Header& header) const {
  const auto width = static_cast<uint64_t>(Properties.PixelWidth);
  uint64_t rowBytes = width * Properties.SampleCount;
  if (header.Kind == 4) rowBytes = (width + 7) / 8;
  if (header.HasWideSamples()) rowBytes *= 2;
  return CheckedProduct({rowBytes, static_cast<uint64_t>(Properties.PixelHeight)}).value_or(UINT64_MAX);
}

size_t TPPMGraphic::RowSampleCount() const {
  return static_cast<size_t>(Width()) * Properties.SampleCount;
}

void TPPMGraphic::ReadRows(RowContext& context) {
  const int height = Height();
  for (int row = 0; row < height; ++row) {
    uint8_t* line = ScanLine(row);
    switch (context.header.Kind) {
      case 1: ReadPlainBitmapRow(context, line); break;
      case 2:
      case 3: ReadPlainSampleRow(context, line); break;
      case 4: context.input.ReadBytes(line, (static_cast<size_t>(Width()) + 7) / 8); break;
      default: ReadRawSampleRow(context, line); break;
    }
    ProgressRow(row, height);
  }
}

// One digit per pixel, 1 for black; packed from the most significant bit, as the bitmap's
// palette (0 white, 1 black) expects.
void TPPMGraphic::ReadPlainBitmapRow(RowContext& context, uint8_t* line) {
  const int width = Width();
  unsigned bits = 0;
  for (int x = 0; x < width; ++x) {
    bits = bits << 1 | (context.input.ReadDigit() & 1u);
    if (x % 8 == 7) {
      line[x / 8] = static_cast<uint8_t>(bits);
      bits = 0;
    }
  }
  if (width % 8 != 0) line[width / 8] = static_cast<uint8_t>(bits << (8 - width % 8));
}

// Values above the maximum count as the maximum.
void TPPMGraphic::ReadPlainSampleRow(RowContext& context, uint8_t* line) {
  const Header& header = context.header;
  uint8_t* samples = header.IsPixelMap() ? context.fileRow.data() : line;
  const size_t count = RowSampleCount();
  for (size_t i = 0; i < count; ++i) samples[i] = context.scale[std::min(context.input.ReadNumber(), header.MaxValue)];
  if (header.IsPixelMap()) ColorConverter.ConvertRow({samples}, line, static_cast<uint32_t>(Width()), 0xFF);
}

void TPPMGraphic::ReadRawSampleRow(RowContext& context, uint8_t* line) {
  const Header& header = context.header;
  const bool scaledByUs = header.NeedsScaleTable();
  // Grey bytes are the bitmap's own layout.
  if (!header.IsPixelMap() && !header.HasWideSamples()) {
    context.input.ReadBytes(line, RowSampleCount());
    if (scaledByUs) ScaleSamples(context, line, line);
    return;
  }
  uint8_t* fileRow = context.fileRow.data();
  context.input.ReadBytes(fileRow, context.fileRow.size());
  if (scaledByUs) ScaleSamples(context, fileRow, fileRow);
  ColorConverter.ConvertRow({fileRow}, line, static_cast<uint32_t>(Width()), 0xFF);
}

// File samples (bytes, or big-endian words) to bytes; may work in place.
void TPPMGraphic::ScaleSamples(const RowContext& context, const uint8_t* fileSamples, uint8_t* samples) const {
  const size_t count = RowSampleCount();
  const uint32_t top = context.header.MaxValue;
  const uint8_t* scale = context.scale.data();
  if (context.header.HasWideSamples()) {
    for (size_t i = 0; i < count; ++i) {
      const uint32_t value = LoadBE16(fileSamples + 2 * i);
      samples[i] = scale[std::min(value, top)];
    }
  } else {
    for (size_t i = 0; i < count; ++i) samples[i] = scale[std::min<uint32_t>(fileSamples[i], top)];
  }
}

}  // namespace lumra
