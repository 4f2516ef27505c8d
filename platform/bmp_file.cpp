// TBitmap::LoadFromStream and SaveToStream: the Windows BMP file format.
// Layout: a 14-byte file header ("BM", file size, reserved, offset of the pixel data), an
// info header whose first field is its own size, optional colour masks and colour table,
// then rows padded to 32 bits, bottom row first unless the height is negative.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace lumra {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;   // OS/2 1.x
constexpr uint32_t kInfoHeaderSize = 40;   // Windows 3.x
constexpr uint32_t kOs2HeaderSize = 64;    // OS/2 2.x
constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kMaskBytes = 12;        // red, green, blue masks after a 40-byte header

enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

// Masks that a row can be copied under unchanged.
constexpr std::array<uint32_t, 3> kMasks555 = {0x7C00, 0x03E0, 0x001F};
constexpr std::array<uint32_t, 3> kMasks565 = {0xF800, 0x07E0, 0x001F};
constexpr std::array<uint32_t, 3> kMasks888 = {0xFF0000, 0x00FF00, 0x0000FF};

[[noreturn]] void RaiseInvalid(const std::string& reason) {
  throw EInvalidGraphic("Bitmap image is not valid. " + reason);
}

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

uint64_t FileRowBytes(int width, int bits) { return (static_cast<uint64_t>(width) * bits + 31) / 32 * 4; }

// ---- Header ----

struct BmpHeader {
  uint32_t dataOffset = 0;  // from the start of the file; 0 = right after the colour table
  uint32_t headerSize = 0;
  int width = 0;
  int height = 0;  // rows, always positive
  bool topDown = false;
  uint16_t bitCount = 0;
  uint32_t compression = BI_RGB;
  uint32_t imageSize = 0;
  uint32_t colorsUsed = 0;
  std::array<uint32_t, 4> masks{};  // red, green, blue, alpha; only for BI_BITFIELDS

  bool IsCore() const { return headerSize == kCoreHeaderSize; }
  bool IsIndexed() const { return bitCount <= 8; }
  bool HasMasksAfterHeader() const { return compression == BI_BITFIELDS && headerSize == kInfoHeaderSize; }
  uint32_t PaletteStart() const { return kFileHeaderSize + headerSize + (HasMasksAfterHeader() ? kMaskBytes : 0); }
  uint32_t PaletteEntrySize() const { return IsCore() ? 3 : 4; }
  void Validate() const;
};

bool IsKnownHeaderSize(uint32_t size) {
  switch (size) {
    case kCoreHeaderSize: case kInfoHeaderSize: case 52: case 56: case kOs2HeaderSize: case 108: case kV5HeaderSize:
      return true;
    default:
      return false;
  }
}

void ParseCoreHeader(const uint8_t* raw, BmpHeader& header) {
  header.width = GetU16(raw);
  header.height = GetU16(raw + 2);
  header.bitCount = GetU16(raw + 6);
}

void ParseInfoHeader(const uint8_t* raw, BmpHeader& header) {
  const int32_t height = GetI32(raw + 4);
  if (height == INT32_MIN) RaiseInvalid("The height is out of range.");
  header.width = GetI32(raw);
  header.height = height < 0 ? -height : height;
  header.topDown = height < 0;
  header.bitCount = GetU16(raw + 10);
  header.compression = GetU32(raw + 12);
  header.imageSize = GetU32(raw + 16);
  header.colorsUsed = GetU32(raw + 28);
  // Windows headers of 52 bytes and more carry the masks themselves; they count only with
  // BI_BITFIELDS (some writers fill them in for BI_RGB files too).
  if (header.compression == BI_BITFIELDS && header.headerSize != kOs2HeaderSize) {
    const size_t maskCount = header.headerSize >= 56 ? 4 : header.headerSize >= 52 ? 3 : 0;
    for (size_t i = 0; i < maskCount; ++i) header.masks[i] = GetU32(raw + 36 + 4 * i);
  }
}

bool IsContiguous(uint32_t mask) {
  if (mask == 0) return true;
  const uint64_t shifted = mask >> std::countr_zero(mask);
  return (shifted & (shifted + 1)) == 0;
}

void BmpHeader::Validate() const {
  if (width <= 0 || height <= 0) {
    RaiseInvalid("The size " + std::to_string(width) + " x " + std::to_string(height) + " is not valid.");
  }
  const bool knownDepth = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 ||
                          (!IsCore() && (bitCount == 16 || bitCount == 32));
  if (!knownDepth) RaiseInvalid("Bit count " + std::to_string(bitCount) + " is not supported.");
  const bool knownCompression = compression == BI_RGB || (compression == BI_RLE8 && bitCount == 8) ||
                                (compression == BI_RLE4 && bitCount == 4) ||
                                (compression == BI_BITFIELDS && headerSize != kOs2HeaderSize &&
                                 (bitCount == 16 || bitCount == 32));
  if (!knownCompression) {
    RaiseInvalid("Compression " + std::to_string(compression) + " with " + std::to_string(bitCount) +
                 " bits per pixel is not supported.");
  }
  if (compression == BI_BITFIELDS && !std::all_of(masks.begin(), masks.end(), IsContiguous)) {
    RaiseInvalid("The colour masks are not valid.");
  }
}

BmpHeader ReadHeader(TStream& stream) {
  uint8_t fileHeader[kFileHeaderSize];
  stream.ReadBuffer(fileHeader, sizeof fileHeader);
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') RaiseInvalid("The file does not start with \"BM\".");
  BmpHeader header;
  header.dataOffset = GetU32(fileHeader + 10);

  uint8_t raw[kV5HeaderSize] = {};
  stream.ReadBuffer(raw, 4);
  header.headerSize = GetU32(raw);
  if (!IsKnownHeaderSize(header.headerSize)) {
    RaiseInvalid("Header size " + std::to_string(header.headerSize) + " is not known.");
  }
  stream.ReadBuffer(raw + 4, header.headerSize - 4);
  if (header.IsCore()) {
    ParseCoreHeader(raw + 4, header);
  } else {
    ParseInfoHeader(raw + 4, header);
  }
  if (header.HasMasksAfterHeader()) {
    uint8_t masks[kMaskBytes];
    stream.ReadBuffer(masks, sizeof masks);
    for (size_t i = 0; i < 3; ++i) header.masks[i] = GetU32(masks + 4 * i);
  }
  header.Validate();
  if (header.dataOffset != 0 && header.dataOffset < header.PaletteStart()) {
    RaiseInvalid("The pixel data overlaps the header.");
  }
  return header;
}

// The colour table: biClrUsed entries (0 = the full table), never more than the depth
// allows, and never more than fit before the pixel data.
TPalette ReadPalette(TStream& stream, int64_t fileStart, BmpHeader& header) {
  const uint32_t fullCount = 1u << header.bitCount;
  uint32_t count = header.colorsUsed == 0 ? fullCount : std::min(header.colorsUsed, fullCount);
  const uint32_t entrySize = header.PaletteEntrySize();
  if (header.dataOffset != 0) {
    count = std::min(count, (header.dataOffset - header.PaletteStart()) / entrySize);
  } else {
    header.dataOffset = header.PaletteStart() + count * entrySize;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(count) * entrySize);
  stream.SetPosition(fileStart + header.PaletteStart());
  stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  TPalette palette(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = &raw[static_cast<size_t>(i) * entrySize];
    palette[i] = {entry[2], entry[1], entry[0], 0};
  }
  return palette;
}

// ---- Pixel formats of the file ----

bool MasksAre(const BmpHeader& header, const std::array<uint32_t, 3>& masks) {
  return std::equal(masks.begin(), masks.end(), header.masks.begin());
}

// True when rows can be copied unchanged into a bitmap of TargetFormat().
bool RowsCopyStraight(const BmpHeader& header) {
  if (header.compression != BI_BITFIELDS) return true;
  if (header.bitCount == 16) return MasksAre(header, kMasks555) || MasksAre(header, kMasks565);
  return MasksAre(header, kMasks888) && (header.masks[3] == 0 || header.masks[3] == 0xFF000000u);
}

TPixelFormat TargetFormat(const BmpHeader& header) {
  switch (header.bitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16:
      if (!RowsCopyStraight(header)) return pf24bit;
      return MasksAre(header, kMasks565) ? pf16bit : pf15bit;
    case 24: return pf24bit;
    default: return pf32bit;
  }
}

// One colour channel under a mask, scaled to 8 bits through a table: channels of 1 to 8 bits
// by their own width, wider ones by keeping their top 8 bits.
class MaskedChannel {
 public:
  MaskedChannel(uint32_t mask, uint8_t absentValue) : mask_(mask) {
    if (mask == 0) {
      scale_.fill(absentValue);
      return;
    }
    shift_ = std::countr_zero(mask);
    int bits = std::popcount(mask);
    if (bits > 8) {
      shift_ += bits - 8;  // keep the top 8 bits
      bits = 8;
    }
    for (unsigned v = 0; v < (1u << bits); ++v) scale_[v] = Widen(v, bits);
  }
  // v * 255 / (2^bits - 1), rounded (no value falls on a half), so that every width spans
  // black to 255.
  static uint8_t Widen(unsigned value, int bits) {
    const unsigned top = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 510 + top) / (2 * top));
  }
  uint8_t operator()(uint32_t pixel) const { return scale_[((pixel & mask_) >> shift_) & 0xFF]; }

 private:
  uint32_t mask_;
  int shift_ = 0;
  std::array<uint8_t, 256> scale_{};
};

// Rows of 16- or 32-bit pixels under arbitrary masks, turned into 24- or 32-bit rows.
class MaskedRowConverter {
 public:
  explicit MaskedRowConverter(const BmpHeader& header)
      : red_(header.masks[0], 0), green_(header.masks[1], 0), blue_(header.masks[2], 0),
        alpha_(header.masks[3], 255), sourceBytes_(header.bitCount / 8), targetBytes_(header.bitCount == 16 ? 3 : 4) {}

  void Convert(const uint8_t* source, int width, uint8_t* target) const {
    for (int x = 0; x < width; ++x, source += sourceBytes_, target += targetBytes_) {
      const uint32_t pixel = sourceBytes_ == 2 ? GetU16(source) : GetU32(source);
      target[0] = blue_(pixel);
      target[1] = green_(pixel);
      target[2] = red_(pixel);
      if (targetBytes_ == 4) target[3] = alpha_(pixel);
    }
  }

 private:
  MaskedChannel red_, green_, blue_, alpha_;
  int sourceBytes_, targetBytes_;
};

// ---- Pixel data ----

int BitmapRow(const BmpHeader& header, int fileRow) { return header.topDown ? fileRow : header.height - 1 - fileRow; }

void ReadUncompressedRows(TStream& stream, const BmpHeader& header, TBitmap& bitmap) {
  const size_t rowBytes = static_cast<size_t>(FileRowBytes(header.width, header.bitCount));
  if (RowsCopyStraight(header) && header.topDown) {  // the file's rows are the store, in order
    stream.ReadBuffer(bitmap.ScanLine(0), static_cast<int64_t>(rowBytes * static_cast<size_t>(header.height)));
    return;
  }
  if (RowsCopyStraight(header)) {
    for (int row = 0; row < header.height; ++row) {
      stream.ReadBuffer(bitmap.ScanLine(BitmapRow(header, row)), static_cast<int64_t>(rowBytes));
    }
    return;
  }
  const MaskedRowConverter converter(header);
  std::vector<uint8_t> fileRow(rowBytes);
  for (int row = 0; row < header.height; ++row) {
    stream.ReadBuffer(fileRow.data(), static_cast<int64_t>(rowBytes));
    converter.Convert(fileRow.data(), header.width, bitmap.ScanLine(BitmapRow(header, row)));
  }
}

// Run-length coded 4- and 8-bit rows: pairs (count, value) are runs; (0, 0) ends a line,
// (0, 1) the bitmap, (0, 2, dx, dy) moves the cursor, (0, n >= 3) starts n literal pixels
// padded to a 16-bit boundary. Pixels never written keep index 0; pixels beyond the width
// are dropped.
class RleDecoder {
 public:
  RleDecoder(const std::vector<uint8_t>& data, const BmpHeader& header, TBitmap& bitmap)
      : data_(data), header_(header), bitmap_(bitmap), fourBit_(header.bitCount == 4) {}

  void Decode() {
    while (y_ < header_.height) {
      if (Left() < 2) {
        if (y_ == header_.height - 1 && x_ >= header_.width) return;  // last row full, end marker missing
        RaiseInvalid("The compressed pixel data ends early.");
      }
      const uint8_t count = data_[pos_], value = data_[pos_ + 1];
      pos_ += 2;
      if (count != 0) {
        PutRun(count, value);
      } else if (value == 0) {
        x_ = 0;
        ++y_;
      } else if (value == 1) {
        return;
      } else if (value == 2) {
        Need(2);
        Advance(data_[pos_]);
        y_ += data_[pos_ + 1];
        pos_ += 2;
      } else {
        PutLiterals(value);
      }
    }
  }

 private:
  size_t Left() const { return data_.size() - pos_; }
  void Need(size_t bytes) const {
    if (Left() < bytes) RaiseInvalid("The compressed pixel data ends early.");
  }
  void Advance(int pixels) { x_ = std::min(x_ + pixels, header_.width); }
  int Visible(int pixels) const { return std::min(pixels, header_.width - x_); }
  uint8_t* Line() { return bitmap_.ScanLine(BitmapRow(header_, y_)); }

  void PutNibble(uint8_t* line, int column, uint8_t index) {
    uint8_t& byte = line[column / 2];
    byte = column % 2 == 0 ? static_cast<uint8_t>((byte & 0x0F) | (index << 4))
                           : static_cast<uint8_t>((byte & 0xF0) | (index & 0x0F));
  }

  void PutRun(int count, uint8_t value) {
    const int visible = Visible(count);
    uint8_t* line = Line();
    if (!fourBit_) {
      std::memset(line + x_, value, static_cast<size_t>(visible));
    } else {
      for (int i = 0; i < visible; ++i) PutNibble(line, x_ + i, i % 2 == 0 ? value >> 4 : value & 0x0F);
    }
    Advance(count);
  }

  void PutLiterals(int count) {
    const size_t bytes = fourBit_ ? static_cast<size_t>(count + 1) / 2 : static_cast<size_t>(count);
    Need(bytes + (bytes & 1));
    const uint8_t* literals = &data_[pos_];
    const int visible = Visible(count);
    uint8_t* line = Line();
    if (!fourBit_) {
      std::memcpy(line + x_, literals, static_cast<size_t>(visible));
    } else {
      for (int i = 0; i < visible; ++i) {
        const uint8_t pair = literals[i / 2];
        PutNibble(line, x_ + i, i % 2 == 0 ? pair >> 4 : pair & 0x0F);
      }
    }
    pos_ += bytes + (bytes & 1);
    Advance(count);
  }

  const std::vector<uint8_t>& data_;
  const BmpHeader& header_;
  TBitmap& bitmap_;
  const bool fourBit_;
  size_t pos_ = 0;
  int x_ = 0;
  int y_ = 0;  // counts rows in file order
};

void ReadBmp(TStream& stream, TBitmap& bitmap) {
  const int64_t fileStart = stream.Position();
  BmpHeader header = ReadHeader(stream);
  TPalette palette;
  if (header.IsIndexed()) {
    palette = ReadPalette(stream, fileStart, header);
  } else if (header.dataOffset == 0) {
    header.dataOffset = header.PaletteStart();
  }
  stream.SetPosition(fileStart + header.dataOffset);
  const uint64_t available = static_cast<uint64_t>(stream.Remaining());
  const bool compressed = header.compression == BI_RLE4 || header.compression == BI_RLE8;

  // Uncompressed rows must all be there before the store is taken.
  if (!compressed && FileRowBytes(header.width, header.bitCount) > available / static_cast<uint64_t>(header.height)) {
    RaiseInvalid("The pixel data is shorter than the image size needs.");
  }
  std::vector<uint8_t> packed;
  if (compressed) {
    const uint64_t packedSize = header.imageSize != 0 ? std::min<uint64_t>(header.imageSize, available) : available;
    packed.resize(static_cast<size_t>(packedSize));
    stream.ReadBuffer(packed.data(), static_cast<int64_t>(packed.size()));
  }

  bitmap.SetPixelFormat(TargetFormat(header));
  bitmap.SetPalette(std::move(palette));
  bitmap.SetSize(header.width, header.height);
  if (compressed) {
    RleDecoder(packed, header, bitmap).Decode();
  } else {
    ReadUncompressedRows(stream, header, bitmap);
  }
}

// ---- Writing ----

std::vector<uint8_t> BuildHeaders(const TBitmap& bitmap, const TPalette& palette, uint32_t imageSize) {
  const bool bitfields = bitmap.PixelFormat() == pf16bit;
  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize + (bitfields ? kMaskBytes : 0) +
                          4 * static_cast<uint32_t>(palette.size());
  std::vector<uint8_t> out;
  out.reserve(offset);
  out.push_back('B');
  out.push_back('M');
  PutU32(out, offset + imageSize);
  PutU32(out, 0);
  PutU32(out, offset);
  PutU32(out, kInfoHeaderSize);
  PutU32(out, static_cast<uint32_t>(bitmap.Width()));
  PutU32(out, static_cast<uint32_t>(bitmap.Height()));  // positive: bottom row first
  PutU16(out, 1);
  PutU16(out, static_cast<uint32_t>(TBitmap::BitsPerPixel(bitmap.PixelFormat())));
  PutU32(out, bitfields ? BI_BITFIELDS : BI_RGB);
  PutU32(out, imageSize);
  PutU32(out, 0);  // no resolution recorded
  PutU32(out, 0);
  PutU32(out, static_cast<uint32_t>(palette.size()));
  PutU32(out, 0);
  if (bitfields) {
    for (uint32_t mask : kMasks565) PutU32(out, mask);
  }
  for (const TPaletteEntry& entry : palette) {
    out.insert(out.end(), {entry.peBlue, entry.peGreen, entry.peRed, 0});
  }
  return out;
}

}  // namespace

void TBitmap::LoadFromStream(TStream& stream) {
  ReleaseHandle();
  palette_.clear();
  try {
    ReadBmp(stream, *this);
  } catch (...) {
    ReleaseHandle();
    palette_.clear();
    throw;
  }
}

void TBitmap::SaveToStream(TStream& stream) { WriteBitmapFile(*this, stream); }

void WriteBitmapFile(const TBitmap& bitmap, TStream& stream) {
  if (bitmap.Empty()) throw EInvalidGraphicOperation("Cannot save an empty bitmap as a BMP file.");
  const size_t stride = bitmap.RowStride();
  const uint64_t imageSize = static_cast<uint64_t>(stride) * static_cast<uint64_t>(bitmap.Height());
  const TPalette palette = TBitmap::BitsPerPixel(bitmap.PixelFormat()) <= 8 ? EffectivePalette(bitmap) : TPalette();
  if (imageSize + kFileHeaderSize + kInfoHeaderSize + kMaskBytes + 4 * palette.size() > UINT32_MAX) {
    throw EInvalidGraphicOperation("The bitmap is too large for a BMP file.");
  }
  // The rows go out bottom row first, straight from the bitmap: a file takes them a few
  // hundred rows a system call, other streams in blocks of about 1 MiB.
  const std::vector<uint8_t> headers = BuildHeaders(bitmap, palette, static_cast<uint32_t>(imageSize));
  std::vector<TWritePiece> pieces;
  pieces.reserve(static_cast<size_t>(bitmap.Height()) + 1);
  pieces.emplace_back(headers);
  for (int row = bitmap.Height() - 1; row >= 0; --row) pieces.emplace_back(bitmap.ScanLine(row), stride);
  stream.WriteBuffers(pieces);
}

}  // namespace lumra
