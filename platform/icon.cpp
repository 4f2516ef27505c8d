/*
 * Decodes a Windows icon file into TIcon's bitmap. LoadFromStream reads the directory relative to
 * the stream's current position, picks the largest entry and reads its bytes. PNG data goes to the
 * graphic class registered for "png"; any other data goes to the bitmap decoder. The bitmap
 * decoder parses the BITMAPINFOHEADER layout, reads the palette and converts each bottom-up row
 * into 32-bit BGRA. It then applies the AND mask unless 32-bit data carries its own alpha.
 * Failures raise EInvalidGraphic through RaiseInvalid, and the bitmap handle is released before
 * the exception goes on.
 */
#include "platform/icon.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/picture.h"

namespace lumra {

namespace {

// RaiseInvalid wraps each reason below in this pattern, so kNotAnIcon becomes "Invalid icon file:
// not an icon directory."; kSavingIcons is thrown as it stands.
constexpr char kInvalidIconPattern[] = "Invalid icon file: %s.";
constexpr char kNotAnIcon[] = "not an icon directory";
constexpr char kDirectoryTruncated[] = "the directory runs past the end of the file";
constexpr char kEntryOutsidePattern[] = "image %d lies outside the file";
constexpr char kBadBitmapHeader[] = "bad bitmap header";
constexpr char kBadBitmapSize[] = "bad bitmap size";
constexpr char kUnsupportedDepthPattern[] = "%d bits per pixel are not supported";
constexpr char kCompressedBitmap[] = "compressed bitmaps are not supported";
constexpr char kBitmapTruncated[] = "the bitmap runs past the end of its image";
constexpr char kNoPngReader[] = "its PNG image needs a PNG reader, and none is registered";
constexpr char kSavingIcons[] = "Saving icons is not supported.";

// ICONDIR is 6 bytes (reserved, type, count), each ICONDIRENTRY is 16, and a BITMAPINFOHEADER is
// at least 40.
constexpr size_t kDirectoryHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint16_t kIconResourceType = 1;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

[[noreturn]] void RaiseInvalid(const std::string& reason) {
  throw EInvalidGraphic(Format(kInvalidIconPattern, {reason}));
}

// One ICONDIRENTRY. Offsets count from the start of the icon file.
struct IconEntry {
  // Width and Height each come from one byte, so they range from 1 to 256.
  int Width, Height, BitCount;
  uint32_t Size, Offset;

  // A stored 0 means 256, so raw[0] = 0 and raw[1] = 48 give 256x48; bytes 2 to 5 (colour count,
  // reserved, planes) are ignored.
  static IconEntry Parse(const uint8_t* raw) {
    return {raw[0] == 0 ? 256 : raw[0], raw[1] == 0 ? 256 : raw[1], LoadLE16(raw + 6), LoadLE32(raw + 8),
            LoadLE32(raw + 12)};
  }
  // At most 256 * 256 = 65536, so the product cannot overflow int.
  int Pixels() const { return Width * Height; }
};

// Reads ICONDIR and its entries; every entry must lie wholly inside the stream.
std::vector<IconEntry> ReadDirectory(TStream& stream, int64_t fileStart) {
  // Sizes and offsets are measured from fileStart, so an icon embedded in a larger stream loads
  // when the stream is positioned at its start.
  const int64_t available = stream.Size() - fileStart;
  uint8_t header[kDirectoryHeaderSize];
  // The length is checked before reading, so a short stream raises EInvalidGraphic and not the
  // stream's read error.
  if (available < static_cast<int64_t>(sizeof header)) RaiseInvalid(kNotAnIcon);
  stream.ReadBuffer(header, sizeof header);
  const uint16_t count = LoadLE16(header + 4);
  // Reserved must be 0 and type 1 (icon). A count of 0 is rejected, so LargestImage always gets at
  // least one entry.
  if (LoadLE16(header) != 0 || LoadLE16(header + 2) != kIconResourceType || count == 0) RaiseInvalid(kNotAnIcon);

  // With count at most 65535 this buffer is at most 1,048,560 bytes.
  std::vector<uint8_t> raw(count * kEntrySize);
  if (available < static_cast<int64_t>(sizeof header + raw.size())) RaiseInvalid(kDirectoryTruncated);
  stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  std::vector<IconEntry> entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const IconEntry entry = IconEntry::Parse(raw.data() + i * kEntrySize);
    // The 64-bit sum cannot wrap: offset 0xFFFFFFF0 with size 0x20 would wrap in 32 bits but is
    // rejected here. The message numbers entries from 1.
    if (entry.Size == 0 || int64_t{entry.Offset} + entry.Size > available) {
      RaiseInvalid(Format(kEntryOutsidePattern, {std::to_string(i + 1)}));
    }
    entries.push_back(entry);
  }
  return entries;
}

// The most pixels, then the most bits per pixel; the first of equals.
const IconEntry& LargestImage(const std::vector<IconEntry>& entries) {
  // The comparator is a strict less-than, so max_element keeps the first of equals. Example: 32x32
  // at 32 bits beats 32x32 at 8 bits, and 48x48 at 8 bits beats both.
  return *std::max_element(entries.begin(), entries.end(), [](const IconEntry& a, const IconEntry& b) {
    return a.Pixels() != b.Pixels() ? a.Pixels() < b.Pixels() : a.BitCount < b.BitCount;
  });
}

std::vector<uint8_t> ReadImage(TStream& stream, int64_t fileStart, const IconEntry& entry) {
  std::vector<uint8_t> image(entry.Size);
  // The seek is absolute, so the read does not depend on where ReadDirectory left the stream;
  // ReadDirectory has already checked that these bytes lie inside it.
  stream.SetPosition(fileStart + entry.Offset);
  stream.ReadBuffer(image.data(), static_cast<int64_t>(image.size()));
  return image;
}

// Only the eight-byte PNG signature selects the PNG path; anything else is decoded as a bitmap.
bool IsPng(const std::vector<uint8_t>& image) {
  return image.size() >= sizeof kPngSignature && std::memcmp(image.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// The BITMAPINFOHEADER of an icon image and where its parts lie: the colour table, the XOR
// bitmap (the colours) and the AND mask (1 = transparent), both bottom-up with rows padded to
// 32 bits. The header's height counts both bitmaps.
struct IconBitmapLayout {
  int Width = 0, Height = 0, BitCount = 0;
  size_t PaletteOffset = 0, PaletteEntries = 0;
  size_t XorOffset = 0, XorStride = 0;
  size_t MaskOffset = 0, MaskStride = 0;

  static IconBitmapLayout Parse(const std::vector<uint8_t>& image);
};

// Parse checks every offset the row decoders will index, so those decoders read without bounds
// checks of their own.
IconBitmapLayout IconBitmapLayout::Parse(const std::vector<uint8_t>& image) {
  if (image.size() < kInfoHeaderSize) RaiseInvalid(kBadBitmapHeader);
  const uint8_t* header = image.data();
  const uint32_t headerSize = LoadLE32(header);
  const auto width = static_cast<int32_t>(LoadLE32(header + 4));
  // The height field counts the XOR bitmap and the AND mask together, so it is twice the picture
  // height.
  const auto doubledHeight = static_cast<int32_t>(LoadLE32(header + 8));
  const uint16_t bitCount = LoadLE16(header + 14);
  const uint32_t compression = LoadLE32(header + 16);
  const uint32_t colorsUsed = LoadLE32(header + 32);

  if (headerSize < kInfoHeaderSize || headerSize > image.size()) RaiseInvalid(kBadBitmapHeader);
  // Negative (top-down) sizes are rejected, so every row offset below is non-negative; a doubled
  // height of 2 gives one row.
  if (width <= 0 || doubledHeight < 2) RaiseInvalid(kBadBitmapSize);
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
    RaiseInvalid(Format(kUnsupportedDepthPattern, {std::to_string(bitCount)}));
  }
  if (compression != 0) RaiseInvalid(kCompressedBitmap);
  // A full palette has 2^bitCount entries for indexed depths (4 bits gives 16) and none for 24 or
  // 32 bits.
  const uint64_t fullPalette = bitCount <= 8 ? uint64_t{1} << bitCount : 0;
  if (bitCount <= 8 && colorsUsed > fullPalette) RaiseInvalid(kBadBitmapHeader);

  // 64-bit sums of 32-bit fields cannot overflow; the end is checked before any use.
  const uint64_t height = static_cast<uint32_t>(doubledHeight) / 2;
  const uint64_t paletteEntries = colorsUsed != 0 ? colorsUsed : fullPalette;
  // Example: a 32x32 4-bit image with headerSize 40 and colorsUsed 0 has 16 entries, so xorOffset
  // = 104 and xorStride = (128 + 31) / 32 * 4 = 16. maskOffset = 104 + 16 * 32 = 616 and
  // maskStride = 4, so the image must hold 616 + 4 * 32 = 744 bytes.
  const uint64_t xorOffset = headerSize + paletteEntries * 4;
  const uint64_t xorStride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
  const uint64_t maskOffset = xorOffset + xorStride * height;
  const uint64_t maskStride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
  // One end check covers the palette, the XOR bitmap and the mask, because all of them lie before
  // maskOffset plus the mask's size.
  if (maskOffset + maskStride * height > image.size()) RaiseInvalid(kBitmapTruncated);

  IconBitmapLayout layout;
  layout.Width = width;
  layout.Height = static_cast<int>(height);
  layout.BitCount = bitCount;
  layout.PaletteOffset = headerSize;
  layout.PaletteEntries = static_cast<size_t>(paletteEntries);
  layout.XorOffset = static_cast<size_t>(xorOffset);
  layout.XorStride = static_cast<size_t>(xorStride);
  layout.MaskOffset = static_cast<size_t>(maskOffset);
  layout.MaskStride = static_cast<size_t>(maskStride);
  return layout;
}

// 256 entries whatever the file holds, so that any index of a pixel finds one (black when the
// file's table is shorter).
using IconPalette = std::array<TPaletteEntry, 256>;

IconPalette ReadPalette(const std::vector<uint8_t>& image, const IconBitmapLayout& layout) {
  // The palette is zero-initialised, so entries the file does not supply stay black.
  IconPalette palette{};
  // For 24- or 32-bit images colorsUsed is not limited, so at most 256 entries are read;
  // true-colour rows never index them.
  const size_t entries = std::min(layout.PaletteEntries, palette.size());
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* quad = image.data() + layout.PaletteOffset + i * 4;  // blue, green, red, reserved
    // File entries are blue, green, red, reserved; they are stored as red, green, blue with flags
    // 0.
    palette[i] = {quad[2], quad[1], quad[0], 0};
  }
  return palette;
}

void DecodeIndexedRow(const uint8_t* source, int bitCount, int width, const IconPalette& palette, uint8_t* bgra) {
  // Pixels are packed from the most significant bits. With 4 bits, x = 0 shifts by 4 (high nibble)
  // and x = 1 shifts by 0 (low nibble). The index never exceeds 255, so it always finds an entry.
  const unsigned indexMask = (1u << bitCount) - 1;
  for (size_t x = 0; x < static_cast<size_t>(width); ++x, bgra += 4) {
    const size_t bit = x * static_cast<size_t>(bitCount);
    const unsigned index = (source[bit / 8] >> (8 - bitCount - bit % 8)) & indexMask;
    const TPaletteEntry& colour = palette[index];
    bgra[0] = colour.peBlue;
    bgra[1] = colour.peGreen;
    bgra[2] = colour.peRed;
    // Indexed pixels start opaque; ApplyMaskRow may clear them afterwards.
    bgra[3] = 0xFF;
  }
}

void DecodeTrueColorRow(const uint8_t* source, int bitCount, int width, uint8_t* bgra) {
  if (bitCount == 32) {
    // 32-bit rows are already blue, green, red, alpha and are copied whole.
    std::memcpy(bgra, source, static_cast<size_t>(width) * 4);
    return;
  }
  // 24-bit rows are BGR triples widened with alpha 255.
  for (int x = 0; x < width; ++x, source += 3, bgra += 4) {
    bgra[0] = source[0];
    bgra[1] = source[1];
    bgra[2] = source[2];
    bgra[3] = 0xFF;
  }
}

void ApplyMaskRow(const uint8_t* mask, int width, uint8_t* bgra) {
  for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
    // The mask holds one bit per pixel, most significant bit first; a set bit makes the pixel
    // transparent.
    const bool transparent = (mask[x / 8] >> (7 - x % 8)) & 1;
    bgra[x * 4 + 3] = transparent ? 0x00 : 0xFF;
  }
}

// Older 32-bit icons leave the fourth byte zero and rely on the mask alone.
bool HasOwnAlpha(const std::vector<uint8_t>& image, const IconBitmapLayout& layout) {
  // Any non-zero fourth byte anywhere in the image counts as its own alpha, so a single such pixel
  // turns the mask off for every pixel.
  if (layout.BitCount != 32) return false;
  for (int row = 0; row < layout.Height; ++row) {
    const uint8_t* pixel = image.data() + layout.XorOffset + layout.XorStride * static_cast<size_t>(row);
    for (int x = 0; x < layout.Width; ++x, pixel += 4) {
      if (pixel[3] != 0) return true;
    }
  }
  return false;
}

void DecodeIconBitmap(const std::vector<uint8_t>& image, TBitmap& bitmap) {
  const IconBitmapLayout layout = IconBitmapLayout::Parse(image);
  const IconPalette palette = ReadPalette(image, layout);
  // Parse and ReadPalette have already run, so a malformed header raises before the bitmap is
  // touched.
  bitmap.ReleaseHandle();
  bitmap.SetPalette({});
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(layout.Width, layout.Height);

  const bool useMask = !HasOwnAlpha(image, layout);
  for (int row = 0; row < layout.Height; ++row) {
    // Stored rows run bottom-up: with height 32, bitmap row 0 comes from file row 31.
    const auto fileRow = static_cast<size_t>(layout.Height - 1 - row);
    const uint8_t* colours = image.data() + layout.XorOffset + layout.XorStride * fileRow;
    uint8_t* target = bitmap.ScanLine(row);
    if (layout.BitCount <= 8) {
      DecodeIndexedRow(colours, layout.BitCount, layout.Width, palette, target);
    } else {
      DecodeTrueColorRow(colours, layout.BitCount, layout.Width, target);
    }
    if (useMask) ApplyMaskRow(image.data() + layout.MaskOffset + layout.MaskStride * fileRow, layout.Width, target);
  }
  // Alpha is marked defined whether it came from the mask or from the image itself.
  bitmap.SetAlphaFormat(afDefined);
}

// PNG images go through the graphic class that the picture loader has for "png": the format
// library registers its reader there when it starts, so the platform needs none of its own.
void DecodeIconPng(std::vector<uint8_t> image, TBitmap& bitmap) {
  // The lookup happens at load time, so it succeeds only if a "png" class was registered before
  // this icon loads.
  const TGraphicClass pngClass = TPicture::FindGraphicClass("png");
  if (pngClass == nullptr) RaiseInvalid(kNoPngReader);
  const std::unique_ptr<TGraphic> png = pngClass->Create();
  TMemoryStream stream(std::move(image));
  png->LoadFromStream(stream);
  // The picture comes from the PNG class's own conversion and is then forced to 32 bits, so PNG
  // and bitmap entries end in the same format.
  bitmap.Assign(*png);
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetPalette({});
  bitmap.SetAlphaFormat(afDefined);  // an opaque PNG image simply has alpha 255 throughout
}

}  // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

void TIcon::LoadFromStream(TStream& stream) {
  try {
    // All directory offsets count from this position, not from the start of the stream.
    const int64_t fileStart = stream.Position();
    const std::vector<IconEntry> entries = ReadDirectory(stream, fileStart);
    std::vector<uint8_t> image = ReadImage(stream, fileStart, LargestImage(entries));
    if (IsPng(image)) {
      DecodeIconPng(std::move(image), bitmap_);
    } else {
      DecodeIconBitmap(image, bitmap_);
    }
  } catch (...) {
    // Releasing the handle leaves the icon empty after any failure, including stream exceptions,
    // before the same exception is rethrown.
    bitmap_.ReleaseHandle();
    throw;
  }
}

void TIcon::SaveToStream(TStream&) { throw EInvalidGraphicOperation(kSavingIcons); }

void TIcon::Assign(const TGraphic& source) {
  // Only a TIcon is copied; any other graphic goes to the base, which raises EConvertError.
  const auto* icon = dynamic_cast<const TIcon*>(&source);
  if (icon == nullptr) {
    TGraphic::Assign(source);
    return;
  }
  // Assigning an icon to itself does nothing.
  if (icon != this) bitmap_.Assign(icon->bitmap_);
}

// A bitmap assigned from an icon receives the decoded 32-bit BGRA image.
void TIcon::AssignTo(TBitmap& dest) const { dest.Assign(bitmap_); }

}  // namespace lumra
