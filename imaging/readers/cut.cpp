// imaging/readers/cut.cpp — Dr. Halo CUT: a 6-byte header (width, height, a word nobody reads),
// then one run-length coded row after another, top row first. The colours live in a palette
// file of the same name with the extension ".pal", written in 512-byte blocks.
#include "imaging/readers/cut.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/stream_input.h"

namespace lumra {

// ---- TCUTRLEDecoder ----

namespace {

// The bytes of one row as its packets produce them; what lies past the row's end is dropped.
struct RowWriter {
  uint8_t* dest;
  size_t size;
  size_t& position;

  // A library call on purpose: for copies this short it beats the inline copy the compiler
  // picks for a memcpy.
  void Put(const uint8_t* bytes, size_t count) {
    if (position < size) std::memmove(dest + position, bytes, std::min(count, size - position));
    position += count;
  }
  void Repeat(uint8_t value, size_t count) {
    if (position < size) std::memset(dest + position, value, std::min(count, size - position));
    position += count;
  }
};

}  // namespace

void TCUTRLEDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  // Worked on in a local copy: the row's bytes may alias anything, so members would be written
  // back to memory after every packet.
  RowState row = row_.ended ? RowState{.ended = false, .lengthBytesLeft = 2} : row_;
  RowWriter out{dest, static_cast<size_t>(std::max(unpackedSize, 0)), row.position};
  const uint8_t* in = source;
  const uint8_t* const inEnd = source + std::max(packedSize, 0);
  while (in != inEnd && !row.ended) {
    const auto available = static_cast<size_t>(inEnd - in);
    if (row.lengthBytesLeft > 0) {
      const size_t skipped = std::min<size_t>(row.lengthBytesLeft, available);
      in += skipped;
      row.lengthBytesLeft = static_cast<uint8_t>(row.lengthBytesLeft - skipped);
    } else if (row.literalLeft > 0) {
      const size_t copied = std::min<size_t>(row.literalLeft, available);
      out.Put(in, copied);
      in += copied;
      row.literalLeft = static_cast<uint8_t>(row.literalLeft - copied);
    } else if (row.runWaiting) {
      out.Repeat(*in++, row.runCount);
      row.runWaiting = false;
    } else if (const uint8_t count = *in++; count == 0) {
      row.ended = true;
    } else if (count & 0x80) {
      row.runWaiting = true;
      row.runCount = static_cast<uint8_t>(count - 0x80);
    } else {
      row.literalLeft = count;
    }
  }
  row_ = row;
  source = in;
}

// ---- TCUTGraphic ----

namespace {

constexpr int64_t kHeaderBytes = 6;

// The palette file: 512-byte blocks; the first holds the entry count (less one) at offset 12
// and entries from offset 40. An entry is three 16-bit words red, green, blue, of which only
// the low bytes count, and never straddles a block.
constexpr size_t kPaletteBlockBytes = 512;
constexpr size_t kPaletteCountOffset = 12;
constexpr size_t kFirstEntryOffset = 40;
constexpr size_t kEntryBytes = 6;
constexpr size_t kLastEntryStart = kPaletteBlockBytes - kEntryBytes;
constexpr size_t kMaxPaletteEntries = 256;

// The coded body is read in pieces, so that no buffer of the image's size is needed beside the
// bitmap.
constexpr size_t kBodyChunkBytes = 64 * 1024;

// Red, green and blue bytes of the palette's entries, as many as 8-bit pixels can index. The
// blocks past those entries are not read.
std::vector<uint8_t> ReadPaletteEntries(TStream& file) {
  std::array<uint8_t, kPaletteBlockBytes> block;
  file.ReadBuffer(block.data(), kPaletteBlockBytes);
  // The stored count is one less than the entries, in 16-bit arithmetic: 65535 means none.
  const auto entries = static_cast<uint16_t>(LoadLE16(block.data() + kPaletteCountOffset) + 1);
  const size_t used = std::min<size_t>(entries, kMaxPaletteEntries);

  std::vector<uint8_t> rgb;
  rgb.reserve(3 * used);
  size_t offset = kFirstEntryOffset;
  for (size_t i = 0; i < used; ++i, offset += kEntryBytes) {
    if (offset > kLastEntryStart) {
      file.ReadBuffer(block.data(), kPaletteBlockBytes);
      offset = 0;
    }
    rgb.insert(rgb.end(), {block[offset], block[offset + 2], block[offset + 4]});
  }
  return rgb;
}

// Only a regular file counts: a device or a pipe of that name could block the load forever.
bool IsRegularFile(const std::string& fileName) {
  std::error_code error;
  return std::filesystem::is_regular_file(fileName, error);
}

}  // namespace

std::string CUTPaletteFileName(const std::string& imageFileName) {
  const size_t nameStart = imageFileName.find_last_of('/');
  const size_t dot = imageFileName.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (nameStart == std::string::npos || dot > nameStart);
  return (hasExtension ? imageFileName.substr(0, dot) : imageFileName) + ".pal";
}

bool TCUTGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  SetPixelFormat(pf8bit);
  uint8_t size[4];
  stream.ReadBuffer(size, sizeof size);
  Properties.PixelWidth = LoadLE16(size);
  Properties.PixelHeight = LoadLE16(size + 2);
  Properties.Scheme = psIndexed;
  Properties.SampleBits = 8;
  Properties.SampleCount = 1;
  Properties.PixelBits = 8;
  Properties.CompressionKind = ckRunLength;
  return true;
}

void TCUTGraphic::LoadFromFile(const std::string& fileName) {
  // The palette file belongs to this one load: a later load from a bare stream must not take
  // this image's colours.
  struct ForgetPaletteFile {
    std::string& name;
    ~ForgetPaletteFile() { name.clear(); }
  } forget{PaletteFileName};
  PaletteFileName = CUTPaletteFileName(fileName);
  TRasterGraphic::LoadFromFile(fileName);
}

void TCUTGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  ReadProperties(stream, 0);
  stream.SetPosition(StreamStart + kHeaderBytes);
  ProgressStart(gesTransfering);

  ConfigureColorManager();
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  SetSize(Properties.PixelWidth, Properties.PixelHeight);
  SetPalette(ReadPalette());
  ReadRows(stream);
  ProgressEnd();
}

// The rows are indices copied as they are; the manager gives the pixel format and the palettes.
void TCUTGraphic::ConfigureColorManager() {
  ColorConverter.Configure({
      .SourceScheme = psIndexed,
      .SourceSampleCount = 1,
      .TargetScheme = psIndexed,
      .TargetSampleCount = 1,
  });
}

TPalette TCUTGraphic::ReadPalette() {
  if (PaletteFileName.empty() || !IsRegularFile(PaletteFileName)) return ColorConverter.BuildGrayPalette(false);
  // Read-only, and others may go on reading and writing it.
  TFileStream file(PaletteFileName, fmOpenRead | fmShareDenyNone);
  const std::vector<uint8_t> rgb = ReadPaletteEntries(file);
  return ColorConverter.BuildPalette({rgb.data()}, 0, static_cast<uint32_t>(rgb.size() / 3), false);
}

// Each row is decoded straight into its scan line. A row whose end marker is not reached
// before the data ends keeps what it got; the rows after it stay black.
void TCUTGraphic::ReadRows(TStream& stream) {
  if (Empty()) return;
  const int width = Width();
  const int height = Height();
  TReadAhead body(stream, kBodyChunkBytes);
  TCUTRLEDecoder decoder;
  for (int row = 0; row < height; ++row) {
    uint8_t* line = ScanLine(row);
    do {
      if (!body.Ensure(1)) break;
      const uint8_t* const unread = body.Data();
      const uint8_t* packed = unread;
      decoder.Decompress(packed, line, static_cast<int>(body.Available()), width);
      body.Consume(static_cast<size_t>(packed - unread));
    } while (!decoder.RowEnded());
    ProgressRow(row, height);
  }
}

}  // namespace lumra
