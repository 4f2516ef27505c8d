// imaging/readers/gif.cpp — CompuServe GIF: a header, the logical screen descriptor with an
// optional global colour table, then extensions and images in any order up to the trailer.
// Each image is a descriptor, an optional local colour table and LZW data in sub-blocks.
#include "imaging/readers/gif.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/gif_codec.h"
#include "imaging/raster_strings.h"
#include "platform/stream_input.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "GIF";

constexpr int64_t kSmallestFile = 23;
constexpr size_t kHeaderSize = 6;  // "GIF" and the version, e.g. "89a"

constexpr uint8_t kExtensionIntroducer = 0x21;  // '!'
constexpr uint8_t kImageSeparator = 0x2C;       // ','
constexpr uint8_t kTrailer = 0x3B;              // ';'
constexpr uint8_t kPlainTextLabel = 0x01;
constexpr uint8_t kGraphicControlLabel = 0xF9;

constexpr size_t kJoinedData = 64 * 1024;

bool IsSeparator(uint8_t byte) { return byte == kImageSeparator || byte == kTrailer; }

[[noreturn]] void RaiseReadError() { RaiseStreamReadError(kFormatWord); }

bool HasSignature(const uint8_t* header) {
  return std::toupper(header[0]) == 'G' && std::toupper(header[1]) == 'I' && std::toupper(header[2]) == 'F';
}

// The first two version characters as a number: 87 for "87a".
uint32_t VersionNumber(const uint8_t* version) {
  if (!std::isdigit(version[0]) || !std::isdigit(version[1])) {
    throw EConvertError(Format(gesNotAnInteger, {std::string(version, version + 2)}));
  }
  return static_cast<uint32_t>((version[0] - '0') * 10 + (version[1] - '0'));
}

}  // namespace

// A colour table's flags: bit 7 says it is there, bits 0-2 give 2^(code + 1) entries.
struct ColorTableFlags {
  uint8_t flags = 0;

  bool Present() const { return (flags & 0x80) != 0; }
  uint8_t Bits() const { return static_cast<uint8_t>((flags & 0x07) + 1); }
  unsigned ColorCount() const { return 1u << Bits(); }
};

// The stream through a read-ahead, so that walking extensions and sub-blocks byte by byte
// costs no stream call per byte. Running out of bytes where the format needs them raises the
// stream read error.
class GifInput {
 public:
  explicit GifInput(TStream& stream) : input_(stream) {}

  uint8_t Byte() {
    const int byte = input_.Next();
    if (byte < 0) RaiseReadError();
    return static_cast<uint8_t>(byte);
  }

  void Read(uint8_t* out, size_t count) {
    if (input_.Read(out, count) != count) RaiseReadError();
  }

  void Skip(size_t count) {
    if (input_.Skip(count) != count) RaiseReadError();
  }

  // Up to `count` bytes from the read-ahead; empty only at the end of the stream.
  std::span<const uint8_t> Take(size_t count) { return input_.Take(count); }

  // Puts the stream back to where reading stands.
  void SyncStream() { input_.ReturnUnused(); }

 private:
  TReadAhead input_;
};

struct GifScreen {
  uint16_t width = 0, height = 0;
  ColorTableFlags table;

  static GifScreen Read(GifInput& input) {
    uint8_t raw[7];  // width, height, flags, background colour index, aspect ratio
    input.Read(raw, sizeof raw);
    return {LoadLE16(raw), LoadLE16(raw + 2), {raw[4]}};
  }
};

struct GifImageDescriptor {
  uint16_t width = 0, height = 0;
  ColorTableFlags table;
  bool interlaced = false;
  uint16_t left = 0, top = 0;  // the place on the screen

  // Reads what follows the image separator.
  static GifImageDescriptor Read(GifInput& input) {
    uint8_t raw[9];  // left, top, width, height, flags
    input.Read(raw, sizeof raw);
    return {LoadLE16(raw + 4), LoadLE16(raw + 6), {raw[8]}, (raw[8] & 0x40) != 0, LoadLE16(raw), LoadLE16(raw + 2)};
  }
};

// What a graphic control extension says about the image after it.
struct GifFrameControl {
  enum Disposal : uint8_t { kKeep = 1, kRestoreBackground = 2, kRestorePrevious = 3 };
  uint8_t disposal = 0;  // after the frame is shown; 0 and 1 keep it
  uint16_t delay = 0;    // hundredths of a second
  std::optional<uint8_t> transparentIndex;
};

// The part of the screen that an image covers.
struct ScreenArea {
  int left = 0, top = 0, width = 0, height = 0;

  static ScreenArea Of(const GifImageDescriptor& image, int screenWidth, int screenHeight) {
    const int left = std::min<int>(image.left, screenWidth);
    const int top = std::min<int>(image.top, screenHeight);
    return {left, top, std::min<int>(image.width, screenWidth - left), std::min<int>(image.height, screenHeight - top)};
  }
};

// Everything before the first image's own colour table: the signature, the screen with its
// global colour table, and, when an image comes before the trailer, that image's descriptor.
struct GifHeader {
  uint32_t version = 0;
  GifScreen screen;
  std::vector<uint8_t> globalTable;  // red, green, blue per entry
  uint8_t separator = kTrailer;      // ',' when an image follows
  GifImageDescriptor image;
  GifFrameControl control;           // of that image

  bool HasImage() const { return separator == kImageSeparator; }
};

namespace {

// Every extension is a label and data sub-blocks (a length byte, then that many bytes) up
// to an empty one. The graphic control extension is taken as one block and its terminator.
void SkipSubBlocks(GifInput& input) {
  for (uint8_t length = input.Byte(); length != 0; length = input.Byte()) input.Skip(length);
}

// The block of a graphic control extension, and its terminator: flags, delay, transparent index.
GifFrameControl ReadFrameControl(GifInput& input) {
  const uint8_t length = input.Byte();
  GifFrameControl control;
  if (length >= 4) {
    uint8_t raw[4];
    input.Read(raw, sizeof raw);
    control.disposal = static_cast<uint8_t>((raw[0] >> 2) & 0x07);
    control.delay = LoadLE16(raw + 1);
    if (raw[0] & 0x01) control.transparentIndex = raw[3];
    input.Skip(length - size_t{4} + 1);
  } else {
    input.Skip(length + size_t{1});
  }
  return control;
}

void SkipExtension(GifInput& input, uint8_t label) {
  switch (label) {
    case kPlainTextLabel:
      input.Skip(input.Byte());
      SkipSubBlocks(input);
      break;
    default:
      SkipSubBlocks(input);
      break;
  }
}

// Passes over extensions and stray bytes up to the next separator, ',' (an image) or ';' (the
// trailer); the last graphic control extension on the way goes into `control`.
uint8_t ReadUpToSeparator(GifInput& input, GifFrameControl& control) {
  for (;;) {
    uint8_t byte = input.Byte();
    if (byte == kExtensionIntroducer) {
      byte = input.Byte();  // the label; a separator here ends the search as well
      if (byte == kGraphicControlLabel) {
        control = ReadFrameControl(input);
      } else if (!IsSeparator(byte)) {
        SkipExtension(input, byte);
      }
    }
    if (IsSeparator(byte)) return byte;
  }
}

// Passes over an image after its descriptor: its colour table, code size and data.
void SkipImage(GifInput& input, const GifImageDescriptor& image) {
  if (image.table.Present()) input.Skip(3 * size_t{image.table.ColorCount()});
  input.Skip(1);
  SkipSubBlocks(input);
}

// The data sub-blocks of an image joined together, a read-ahead's worth at a time. They end
// at the empty block or where the stream ends: a file cut short decodes as far as it goes.
class GifDataBlocks {
 public:
  explicit GifDataBlocks(GifInput& input) : input_(input), joined_(kJoinedData) {}

  // The next piece of data; empty when there is no more.
  std::span<const uint8_t> Next() {
    size_t filled = 0;
    while (filled < joined_.size() && !ended_) {
      if (blockLeft_ == 0) {
        const std::span<const uint8_t> length = input_.Take(1);
        blockLeft_ = length.empty() ? 0 : length[0];
        ended_ = blockLeft_ == 0;
        continue;
      }
      const std::span<const uint8_t> data = input_.Take(std::min(blockLeft_, joined_.size() - filled));
      ended_ = data.empty();
      std::copy(data.begin(), data.end(), joined_.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += data.size();
      blockLeft_ -= data.size();
    }
    return {joined_.data(), filled};
  }

  // Passes over the data the decoder did not need, up to the empty block that ends it.
  void SkipRest() {
    while (!Next().empty()) {
    }
  }

 private:
  GifInput& input_;
  std::vector<uint8_t> joined_;
  size_t blockLeft_ = 0;
  bool ended_ = false;
};

// Decodes indices into one row, drawing packed data from the blocks as needed; false when
// the data ends before the row is full.
bool FillRow(TGIFLZWDecoder& decoder, GifDataBlocks& blocks, std::span<const uint8_t>& packed, uint8_t* row,
             int width) {
  int filled = 0;
  while (filled < width) {
    if (packed.empty()) packed = blocks.Next();
    const bool lastData = packed.empty();  // the decoder may still hold the rest of a string
    const uint8_t* next = packed.data();
    decoder.Decompress(next, row + filled, static_cast<int>(packed.size()), width - filled);
    filled += decoder.BytesWritten();
    packed = packed.subspan(static_cast<size_t>(next - packed.data()));
    if (filled < width && (lastData || decoder.Finished())) return false;
  }
  return true;
}

// Interlaced images store every 8th row from row 0, every 8th from row 4, every 4th from
// row 2, then every 2nd from row 1.
struct RowPass {
  int start, step;
};
constexpr RowPass kInterlacePasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
constexpr RowPass kSequentialPass[] = {{0, 1}};

// Decodes an image's indices in the order the file stores its rows: each row into
// rowAt(row), then done(row, lastPass); stops where the data ends. Reading stands after the
// image's data then, also when the rows needed less than the data holds.
template <class RowAt, class RowDone>
void DecodeImageRows(GifInput& input, uint8_t minCodeSize, int width, int height, bool interlaced, RowAt rowAt,
                     RowDone done) {
  TGIFLZWDecoder decoder(minCodeSize);
  GifDataBlocks blocks(input);
  std::span<const uint8_t> packed;
  const std::span<const RowPass> passes =
      interlaced ? std::span<const RowPass>(kInterlacePasses) : std::span<const RowPass>(kSequentialPass);
  const auto decodeRows = [&] {
    for (const RowPass& pass : passes) {
      const bool lastPass = &pass == &passes.back();  // the one whose rows complete the picture
      for (int row = pass.start; row < height; row += pass.step) {
        if (!FillRow(decoder, blocks, packed, rowAt(row), width)) return;
        done(row, lastPass);
      }
    }
  };
  decodeRows();
  blocks.SkipRest();
}

}  // namespace

bool TGIFGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() < kSmallestFile) return false;
  uint8_t signature[3];
  stream.ReadBuffer(signature, sizeof signature);
  return HasSignature(signature);
}

bool TGIFGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  GifInput input(stream);
  const bool usable = ReadHeader(input).has_value();
  input.SyncStream();
  return usable;
}

// Nothing unless the signature is there; a version that is no number raises EConvertError.
// A header read in full is described in the properties.
std::optional<GifHeader> TGIFGraphic::ReadHeader(GifInput& input) {
  uint8_t signature[kHeaderSize];
  input.Read(signature, kHeaderSize);
  if (!HasSignature(signature)) return std::nullopt;
  GifHeader header;
  header.version = VersionNumber(signature + 3);
  header.screen = GifScreen::Read(input);
  if (header.screen.table.Present()) {
    header.globalTable.resize(3 * size_t{header.screen.table.ColorCount()});
    input.Read(header.globalTable.data(), header.globalTable.size());
  }
  header.separator = ReadUpToSeparator(input, header.control);
  if (header.HasImage()) header.image = GifImageDescriptor::Read(input);
  DescribeHeader(header);
  return header;
}

void TGIFGraphic::DescribeHeader(const GifHeader& header) {
  Properties.FormatVersion = header.version;
  Properties.Scheme = psIndexed;
  Properties.SampleCount = 1;
  Properties.SampleBits = 8;
  Properties.CompressionKind = ckLZW;
  if (header.screen.table.Present()) Properties.SampleBits = header.screen.table.Bits();
  if (header.HasImage()) {
    const GifImageDescriptor& image = header.image;
    Properties.PixelWidth = image.width != 0 ? image.width : header.screen.width;
    Properties.PixelHeight = image.height != 0 ? image.height : header.screen.height;
    Properties.HasLocalPalette = image.table.Present();
    if (image.table.Present()) Properties.SampleBits = image.table.Bits();
    Properties.IsInterlaced = image.interlaced;
  }
  Properties.PixelBits = static_cast<uint8_t>(Properties.SampleCount * Properties.SampleBits);
}

void TGIFGraphic::LoadFromStream(TStream& stream) {
  cursor_.reset();
  LoadScope scope(*this, stream);
  TRasterGraphic::ReadProperties(stream, 0);
  GifInput input(stream);
  const std::optional<GifHeader> header = ReadHeader(input);
  if (!header) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  ProgressStart(gesPreparing);
  if (ImageIndex > 0) {
    ComposeFrames(input, *header);
    return;
  }
  ConfigureColorManager();
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  if (header->screen.table.Present()) SetPalette(BuildColorTable(header->globalTable));
  ProgressEnd();

  if (header->HasImage()) ReadFirstImage(input, header->image);
}

std::vector<uint16_t> TGIFGraphic::FrameDelays(TStream& stream) {
  StreamPositionGuard keep(stream);
  std::vector<uint16_t> delays;
  GifInput input(stream);
  try {
    std::optional<GifHeader> header = ReadHeader(input);
    if (!header) return delays;
    GifFrameControl control = header->control;
    GifImageDescriptor image = header->image;
    for (uint8_t separator = header->separator; separator == kImageSeparator;) {
      delays.push_back(control.delay);
      SkipImage(input, image);
      control = {};
      separator = ReadUpToSeparator(input, control);
      if (separator == kImageSeparator) image = GifImageDescriptor::Read(input);
    }
  } catch (const Exception&) {
    // A file cut short or broken after its header holds the frames found before.
  }
  return delays;
}

uint32_t TGIFGraphic::ImageCount(TStream& stream) {
  const TImageProperties described = Properties;  // reading the header again describes it
  const uint32_t count = static_cast<uint32_t>(FrameDelays(stream).size());
  Properties = described;
  return count;
}

// Only the palette comes from the colour manager: the indices go into the rows as they are.
void TGIFGraphic::ConfigureColorManager() {
  ColorConverter.Configure({
      .SourceScheme = psIndexed,
      .SourceSampleCount = 1,
      .TargetScheme = psIndexed,
      .TargetSampleCount = 1,
  });
}

TPalette TGIFGraphic::BuildColorTable(const std::vector<uint8_t>& table) {
  return ColorConverter.BuildPalette({table.data()}, 0, static_cast<uint32_t>(table.size() / 3), false);
}

// Starts after the image's descriptor.
void TGIFGraphic::ReadFirstImage(GifInput& input, const GifImageDescriptor& image) {
  ProgressStart(gesLoadingData);
  // A local table replaces the global one, with its own number of entries.
  if (image.table.Present()) {
    std::vector<uint8_t> table(3 * size_t{image.table.ColorCount()});
    input.Read(table.data(), table.size());
    SetPalette(BuildColorTable(table));
  }
  SetSize(Properties.PixelWidth, Properties.PixelHeight);
  const uint8_t minCodeSize = input.Byte();
  // Data whose codes cannot be read would leave a blank picture that looks like success.
  if (!TGIFLZWDecoder::CanDecode(minCodeSize)) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  ProgressEnd();

  ProgressStart(gesTransfering);
  if (!Empty()) DecodeRows(input, minCodeSize);
  ProgressEnd();
}

// The indices go straight into the bitmap's rows, in the order the file stores them. The
// fresh bitmap is all index 0, and so stays every pixel the data does not reach.
void TGIFGraphic::DecodeRows(GifInput& input, uint8_t minCodeSize) {
  const int height = Height();
  DecodeImageRows(
      input, minCodeSize, Width(), height, Properties.IsInterlaced, [this](int row) { return ScanLine(row); },
      [this, height](int row, bool lastPass) {
        if (lastPass) ProgressRow(row, height);
      });
}

// ---- Frames of an animation ----

// Where composing stands: the frame last drawn, and what its disposal needs.
struct GifFrameCursor {
  GifHeader header;
  GifFrameControl control;          // of the frame on the screen
  ScreenArea area;                  // that it covers
  std::vector<uint8_t> underneath;  // what it covers, kept for "restore previous"
};

TGIFGraphic::TGIFGraphic() = default;
TGIFGraphic::~TGIFGraphic() = default;

// A failure leaves no cursor: the screen it stands for may be gone or half drawn.
template <class Step>
void TGIFGraphic::ForgettingCursorOnFailure(Step step) {
  try {
    step();
  } catch (...) {
    cursor_.reset();
    throw;
  }
}

// The screen as it stands when frame ImageIndex is shown: every frame before it drawn over
// the ones before, then disposed of as its graphic control says. The screen starts
// transparent, and "restore to background" makes the frame's area transparent again, as web
// browsers show animations. 32-bit with alpha.
void TGIFGraphic::ComposeFrames(GifInput& input, const GifHeader& header) {
  if (!header.HasImage()) RaiseGraphicErrorFmt(gesNoSuchImage, {kFormatWord, std::to_string(ImageIndex + 1)});
  ForgettingCursorOnFailure([&] {
    StartScreen(header);
    ProgressEnd();

    ProgressStart(gesTransfering);
    for (uint32_t frame = 0; frame <= ImageIndex; ++frame) {
      if (frame == 0) {
        DrawCursorFrame(input, header.image);
      } else if (!AdvanceCursor(input)) {
        RaiseGraphicErrorFmt(gesNoSuchImage, {kFormatWord, std::to_string(ImageIndex + 1)});
      }
      ProgressStep(static_cast<uint8_t>((frame + 1) * 100 / (ImageIndex + 1)), false);
    }
    ProgressEnd();
  });
  cursor_.reset();
}

// An empty, transparent screen, and the cursor before the header's image.
void TGIFGraphic::StartScreen(const GifHeader& header) {
  const int screenWidth = header.screen.width != 0 ? header.screen.width : header.image.width;
  const int screenHeight = header.screen.height != 0 ? header.screen.height : header.image.height;
  Properties.PixelWidth = screenWidth;
  Properties.PixelHeight = screenHeight;
  Properties.Scheme = psRGBAlpha;
  Properties.SampleCount = 4;
  Properties.SampleBits = 8;
  Properties.PixelBits = 32;
  SetPixelFormat(pf32bit);
  SetSize(screenWidth, screenHeight);
  cursor_ = std::make_unique<GifFrameCursor>();
  cursor_->header = header;
  cursor_->control = header.control;
}

// Draws the image whose descriptor was just read with the cursor's graphic control, keeping
// what it covers when its disposal will want that back.
void TGIFGraphic::DrawCursorFrame(GifInput& input, const GifImageDescriptor& image) {
  GifFrameCursor& cursor = *cursor_;
  cursor.area = ScreenArea::Of(image, Width(), Height());
  cursor.underneath.clear();
  if (cursor.control.disposal == GifFrameControl::kRestorePrevious) cursor.underneath = CopyArea(cursor.area);
  DrawFrame(input, image, cursor.area, cursor.header.globalTable, cursor.control.transparentIndex);
}

// Disposes of the frame on the screen and draws the next one; false, the screen untouched,
// when the trailer comes first.
bool TGIFGraphic::AdvanceCursor(GifInput& input) {
  GifFrameCursor& cursor = *cursor_;
  GifFrameControl next;
  if (ReadUpToSeparator(input, next) != kImageSeparator) return false;
  const GifImageDescriptor image = GifImageDescriptor::Read(input);
  if (cursor.control.disposal == GifFrameControl::kRestoreBackground) PasteArea(cursor.area, {});
  if (cursor.control.disposal == GifFrameControl::kRestorePrevious) PasteArea(cursor.area, cursor.underneath);
  cursor.control = next;
  DrawCursorFrame(input, image);
  return true;
}

void TGIFGraphic::LoadFirstFrame(TStream& stream) {
  cursor_.reset();
  LoadScope scope(*this, stream);
  TRasterGraphic::ReadProperties(stream, 0);
  GifInput input(stream);
  const std::optional<GifHeader> header = ReadHeader(input);
  if (!header) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  if (!header->HasImage()) RaiseGraphicErrorFmt(gesNoSuchImage, {kFormatWord, "1"});
  ForgettingCursorOnFailure([&] {
    StartScreen(*header);
    DrawCursorFrame(input, header->image);
  });
  input.SyncStream();
}

bool TGIFGraphic::LoadNextFrame(TStream& stream) {
  if (!cursor_) RaiseGraphicErrorFmt(gesNoSuchImage, {kFormatWord, "2"});
  GifInput input(stream);
  bool drawn = false;
  ForgettingCursorOnFailure([&] { drawn = AdvanceCursor(input); });
  input.SyncStream();
  return drawn;
}

// Draws one frame's opaque pixels over the screen in its area, row by row as they decode.
void TGIFGraphic::DrawFrame(GifInput& input, const GifImageDescriptor& image, const ScreenArea& area,
                            const std::vector<uint8_t>& globalTable, std::optional<uint8_t> transparentIndex) {
  std::vector<uint8_t> table = globalTable;
  if (image.table.Present()) {
    table.resize(3 * size_t{image.table.ColorCount()});
    input.Read(table.data(), table.size());
  }
  const uint8_t minCodeSize = input.Byte();
  if (!TGIFLZWDecoder::CanDecode(minCodeSize)) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  const size_t colors = table.size() / 3;
  std::vector<uint8_t> indices(image.width);
  DecodeImageRows(
      input, minCodeSize, image.width, image.height, image.interlaced,
      [&indices](int) { std::fill(indices.begin(), indices.end(), 0); return indices.data(); },
      [&](int row, bool) {
        if (row >= area.height) return;
        uint8_t* out = ScanLine(area.top + row) + 4 * size_t(area.left);
        for (int x = 0; x < area.width; ++x, out += 4) {
          const uint8_t index = indices[x];
          if (index == transparentIndex) continue;
          const uint8_t* rgb = index < colors ? &table[3 * size_t{index}] : nullptr;
          out[0] = rgb ? rgb[2] : 0, out[1] = rgb ? rgb[1] : 0, out[2] = rgb ? rgb[0] : 0, out[3] = 0xFF;
        }
      });
}

std::vector<uint8_t> TGIFGraphic::CopyArea(const ScreenArea& area) {
  std::vector<uint8_t> pixels;
  for (int row = 0; row < area.height; ++row) {
    const uint8_t* line = ScanLine(area.top + row) + 4 * size_t(area.left);
    pixels.insert(pixels.end(), line, line + 4 * size_t(area.width));
  }
  return pixels;
}

// Puts pixels taken by CopyArea back; no pixels: makes the area transparent.
void TGIFGraphic::PasteArea(const ScreenArea& area, const std::vector<uint8_t>& pixels) {
  const size_t rowBytes = 4 * size_t(area.width);
  for (int row = 0; row < area.height; ++row) {
    uint8_t* line = ScanLine(area.top + row) + 4 * size_t(area.left);
    if (pixels.empty()) {
      std::fill(line, line + rowBytes, 0);
    } else {
      std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(row * rowBytes), rowBytes, line);
    }
  }
}

}  // namespace lumra
