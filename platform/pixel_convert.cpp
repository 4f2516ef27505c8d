// TBitmap::SetPixelFormat: converting the pixels of a non-empty bitmap between formats.
// Rows go through one of two working forms: a row of palette indices (one byte each) or a
// row of blue, green, red, fourth-byte quadruples.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace lumra {

namespace {

// Each pixel of a working true-colour row takes four bytes: blue, green, red, then the fourth
// byte.
constexpr int kBgra = 4;
// Formats without a fourth byte get this value in the working row.
constexpr uint8_t kOpaque = 255;

bool IsIndexed(TPixelFormat format) { return format == pf1bit || format == pf4bit || format == pf8bit; }

// pfDevice counts as 32-bit: it is decoded and encoded by the same whole-row copy as pf32bit.
bool IsThirtyTwoBit(TPixelFormat format) { return format == pf32bit || format == pfDevice; }

// ---- Index rows ----

void UnpackIndices(const uint8_t* row, int bits, int width, uint8_t* indices) {
  if (bits == 8) {
    std::memcpy(indices, row, static_cast<size_t>(width));
    return;
  }
  const int perByte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int x = 0; x < width; ++x) {
    // Pixels fill each byte from the most significant bits down: with 4 bits, x=0 shifts by 4 and
    // x=1 by 0; with 1 bit, x=0 shifts by 7 and x=7 by 0.
    const int shift = 8 - bits * (x % perByte + 1);
    indices[x] = static_cast<uint8_t>((row[x / perByte] >> shift) & mask);
  }
}

// The target row must be zero-filled (a fresh store is).
void PackIndices(const uint8_t* indices, int bits, int width, uint8_t* row) {
  if (bits == 8) {
    std::memcpy(row, indices, static_cast<size_t>(width));
    return;
  }
  const int perByte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int x = 0; x < width; ++x) {
    const int shift = 8 - bits * (x % perByte + 1);
    // Each index is ORed into its byte, so stale bits in the row would corrupt it; the mask keeps
    // an index too large for the depth from spilling into its neighbour.
    row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | ((indices[x] & mask) << shift));
  }
}

// ---- True-colour rows ----

uint8_t Widen5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// Both widen by repeating the top bits into the low bits, so full scale stays full: Widen5(31) =
// 248|7 = 255, Widen6(63) = 252|3 = 255, and 0 stays 0.
uint8_t Widen6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

void DecodeTrueColorRow(TPixelFormat format, const uint8_t* row, int width, uint8_t* bgra) {
  switch (format) {
    case pf15bit:
    case pf16bit: {
      const bool is565 = format == pf16bit;
      for (int x = 0; x < width; ++x, row += 2, bgra += kBgra) {
        // Each 15/16-bit pixel is a little-endian word: the low byte comes first.
        const unsigned word = row[0] | (row[1] << 8);
        bgra[0] = Widen5(word & 31);
        bgra[1] = is565 ? Widen6((word >> 5) & 63) : Widen5((word >> 5) & 31);
        // In 565 red takes the top five bits and green six; in 555 green and red take five each
        // and bit 15 is never read.
        bgra[2] = Widen5(is565 ? word >> 11 : (word >> 10) & 31);
        bgra[3] = kOpaque;
      }
      break;
    }
    case pf24bit:
      for (int x = 0; x < width; ++x, row += 3, bgra += kBgra) {
        bgra[0] = row[0];
        bgra[1] = row[1];
        bgra[2] = row[2];
        bgra[3] = kOpaque;
      }
      break;
    default:
      // 32-bit and pfDevice rows are copied whole, fourth byte included.
      std::memcpy(bgra, row, static_cast<size_t>(width) * kBgra);
      break;
  }
}

void EncodeTrueColorRow(TPixelFormat format, const uint8_t* bgra, int width, uint8_t* row) {
  switch (format) {
    case pf15bit:
    case pf16bit: {
      const bool is565 = format == pf16bit;
      for (int x = 0; x < width; ++x, row += 2, bgra += kBgra) {
        // Encoding keeps only the top bits: 255 becomes 31 (five bits) or 63 (six bits), and
        // widening that gives 255 again.
        const unsigned blue = bgra[0] >> 3, red = bgra[2] >> 3;
        const unsigned word = is565 ? (red << 11) | ((bgra[1] >> 2) << 5) | blue
                                    : (red << 10) | ((bgra[1] >> 3) << 5) | blue;
        row[0] = static_cast<uint8_t>(word);
        row[1] = static_cast<uint8_t>(word >> 8);
      }
      break;
    }
    case pf24bit:
      for (int x = 0; x < width; ++x, row += 3, bgra += kBgra) {
        row[0] = bgra[0];
        row[1] = bgra[1];
        row[2] = bgra[2];
      }
      break;
    default:
      // The fourth byte is copied as it is, so rows coming from indexed or narrower formats carry
      // 255 there.
      std::memcpy(row, bgra, static_cast<size_t>(width) * kBgra);
      break;
  }
}

// ---- Palettes ----

TPaletteEntry ColorOf(const TPalette& palette, unsigned index) {
  // An index past the palette's end reads as a zero-initialised entry, and the flags are cleared
  // so only the colour is carried over.
  if (index >= palette.size()) return {};
  TPaletteEntry colour = palette[index];
  colour.peFlags = 0;
  return colour;
}

int DistanceSquared(const TPaletteEntry& a, const TPaletteEntry& b) {
  const int red = a.peRed - b.peRed, green = a.peGreen - b.peGreen, blue = a.peBlue - b.peBlue;
  return red * red + green * green + blue * blue;
}

uint8_t NearestEntry(const TPalette& palette, const TPaletteEntry& colour) {
  // Ties keep the lowest index, and an empty palette gives 0 without any comparison.
  size_t best = 0;
  for (size_t i = 1; i < palette.size(); ++i) {
    if (DistanceSquared(palette[i], colour) < DistanceSquared(palette[best], colour)) best = i;
  }
  return static_cast<uint8_t>(best);
}

// Also returns 0 when no index was used at all.
size_t HighestUsedIndex(const std::array<uint64_t, 256>& useCounts) {
  size_t highest = 0;
  for (size_t i = 0; i < useCounts.size(); ++i) {
    if (useCounts[i] != 0) highest = i;
  }
  return highest;
}

// The `capacity` most used colours (each colour once, however many indices share it).
TPalette MostUsedColors(const TPalette& palette, const std::array<uint64_t, 256>& useCounts, size_t capacity) {
  struct Use {
    TPaletteEntry colour;
    uint64_t count;
  };
  std::vector<Use> uses;
  for (unsigned index = 0; index < useCounts.size(); ++index) {
    if (useCounts[index] == 0) continue;
    const TPaletteEntry colour = ColorOf(palette, index);
    auto same = std::find_if(uses.begin(), uses.end(), [&](const Use& use) { return use.colour == colour; });
    if (same != uses.end()) {
      same->count += useCounts[index];
    } else {
      uses.push_back({colour, useCounts[index]});
    }
  }
  // The sort is stable, so colours with equal counts keep the order of their first index.
  std::stable_sort(uses.begin(), uses.end(), [](const Use& a, const Use& b) { return a.count > b.count; });
  TPalette result;
  for (size_t i = 0; i < uses.size() && i < capacity; ++i) result.push_back(uses[i].colour);
  return result;
}

// A 6 x 7 x 6 colour cube: index = red level * 42 + green level * 6 + blue level.
constexpr int kCubeRed = 6, kCubeGreen = 7, kCubeBlue = 6;

TPalette ColorCubePalette() {
  TPalette palette;
  for (int red = 0; red < kCubeRed; ++red) {
    for (int green = 0; green < kCubeGreen; ++green) {
      for (int blue = 0; blue < kCubeBlue; ++blue) {
        // The levels come out as red and blue 0, 51, 102, 153, 204, 255 and green 0, 43, 85, 128,
        // 170, 213, 255: 6 x 7 x 6 = 252 entries, which fits an 8-bit palette.
        palette.push_back({static_cast<uint8_t>((red * 255 + 2) / (kCubeRed - 1)),
                           static_cast<uint8_t>((green * 255 + 3) / (kCubeGreen - 1)),
                           static_cast<uint8_t>((blue * 255 + 2) / (kCubeBlue - 1)), 0});
      }
    }
  }
  return palette;
}

// For each channel value, its nearest cube level already multiplied into the index.
std::array<uint8_t, 256> CubeIndexTable(int levels, int weight) {
  std::array<uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    // The +127 rounds to the nearest level. For the value 200: red gives (1000+127)/255 = 4, times
    // 42 = 168; green gives (1200+127)/255 = 5, times 6 = 30; blue gives 4; the index is 202. The
    // largest index is 210+36+5 = 251.
    table[static_cast<size_t>(value)] = static_cast<uint8_t>((value * (levels - 1) + 127) / 255 * weight);
  }
  return table;
}

}  // namespace

void TBitmap::SetPixelFormat(TPixelFormat format) {
  // Asking for the current format does nothing, even with pixels.
  if (format == pixelFormat_) return;
  // Without pixels only the bookkeeping changes: the stride is recomputed, and alpha is set to
  // ignored for any depth other than 32 bits.
  if (!store_) {
    pixelFormat_ = format;
    stride_ = BytesPerRow(width_, format);
    if (BitsPerPixel(format) != 32) alphaFormat_ = afIgnored;
    return;
  }
  // Checked before any conversion, so the bitmap is left unchanged.
  if (format == pfCustom) {
    throw EInvalidGraphicOperation("A bitmap with pixels cannot take the custom pixel format.");
  }
  const bool fromIndexed = IsIndexed(pixelFormat_), toIndexed = IsIndexed(format);
  if (fromIndexed && toIndexed) {
    ConvertIndexedToIndexed(format);
  } else if (fromIndexed) {
    ConvertIndexedToTrueColor(format);
  } else if (!toIndexed) {
    ConvertTrueColorToTrueColor(format);
  } else {
    // True colour to 1 or 4 bits goes through the 8-bit colour cube, then narrows those indices in
    // a second pass.
    ConvertTrueColorTo8Bit();
    if (format != pf8bit) ConvertIndexedToIndexed(format);
  }
}

void TBitmap::ConvertIndexedToIndexed(TPixelFormat format) {
  const int fromBits = BitsPerPixel(pixelFormat_), toBits = BitsPerPixel(format);
  // The number of palette slots at the target depth: 2 for 1 bit, 16 for 4 bits, 256 for 8 bits.
  const size_t capacity = size_t{1} << toBits;
  const TPalette oldPalette = EffectivePalette(*this);
  TPalette newPalette = oldPalette;
  std::array<uint8_t, 256> remap{};
  // Starts as the identity, so widening, or narrowing where every used index fits, keeps each
  // pixel's index.
  for (size_t i = 0; i < remap.size(); ++i) remap[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> indices(static_cast<size_t>(width_));

  if (toBits < fromBits) {
    std::array<uint64_t, 256> useCounts{};
    for (int y = 0; y < height_; ++y) {
      UnpackIndices(ScanLine(y), fromBits, width_, indices.data());
      for (uint8_t index : indices) ++useCounts[index];
    }
    // Narrowing 8 to 4 bits with only indices 0..9 in use just shortens the palette to at most 16
    // entries; if index 40 is used, the palette becomes the 16 most used colours and each old
    // index moves to its nearest remaining colour.
    if (HighestUsedIndex(useCounts) < capacity) {
      newPalette.resize(std::min(newPalette.size(), capacity));
    } else {
      newPalette = MostUsedColors(oldPalette, useCounts, capacity);
      // All 256 indices are remapped, unused ones too, so the pixel pass can look up any byte.
      for (unsigned i = 0; i < remap.size(); ++i) remap[i] = NearestEntry(newPalette, ColorOf(oldPalette, i));
    }
  }

  // The new rows are filled before the palette and the store are replaced, so nothing of the
  // bitmap changes until the converted pixels are complete.
  Store store = AllocateStore(width_, height_, format);
  const size_t toStride = BytesPerRow(width_, format);
  for (int y = 0; y < height_; ++y) {
    UnpackIndices(ScanLine(y), fromBits, width_, indices.data());
    for (uint8_t& index : indices) index = remap[index];
    PackIndices(indices.data(), toBits, width_, store.get() + static_cast<size_t>(y) * toStride);
  }
  palette_ = std::move(newPalette);
  ReplaceStore(std::move(store), width_, height_, format);
}

void TBitmap::ConvertIndexedToTrueColor(TPixelFormat format) {
  const TPalette palette = EffectivePalette(*this);
  // All 256 entries are filled, so an index read from any row stays inside the table.
  std::array<uint8_t, 256 * kBgra> lookup{};
  for (unsigned i = 0; i < 256; ++i) {
    const TPaletteEntry colour = ColorOf(palette, i);
    lookup[i * kBgra + 0] = colour.peBlue;
    lookup[i * kBgra + 1] = colour.peGreen;
    lookup[i * kBgra + 2] = colour.peRed;
    lookup[i * kBgra + 3] = kOpaque;
  }
  const int fromBits = BitsPerPixel(pixelFormat_);
  Store store = AllocateStore(width_, height_, format);
  const size_t toStride = BytesPerRow(width_, format);
  std::vector<uint8_t> indices(static_cast<size_t>(width_));
  std::vector<uint8_t> bgra(static_cast<size_t>(width_) * kBgra);
  for (int y = 0; y < height_; ++y) {
    UnpackIndices(ScanLine(y), fromBits, width_, indices.data());
    for (int x = 0; x < width_; ++x) std::memcpy(&bgra[static_cast<size_t>(x) * kBgra], &lookup[indices[x] * kBgra], kBgra);
    EncodeTrueColorRow(format, bgra.data(), width_, store.get() + static_cast<size_t>(y) * toStride);
  }
  ReplaceStore(std::move(store), width_, height_, format);
}

void TBitmap::ConvertTrueColorToTrueColor(TPixelFormat format) {
  if (IsThirtyTwoBit(pixelFormat_) && IsThirtyTwoBit(format)) {
    pixelFormat_ = format;  // the same bytes under another name
    return;
  }
  Store store = AllocateStore(width_, height_, format);
  const size_t toStride = BytesPerRow(width_, format);
  std::vector<uint8_t> bgra(static_cast<size_t>(width_) * kBgra);
  for (int y = 0; y < height_; ++y) {
    // Decoding to the four-byte working row means any pair of true-colour formats needs only one
    // decoder and one encoder.
    DecodeTrueColorRow(pixelFormat_, ScanLine(y), width_, bgra.data());
    EncodeTrueColorRow(format, bgra.data(), width_, store.get() + static_cast<size_t>(y) * toStride);
  }
  ReplaceStore(std::move(store), width_, height_, format);
}

void TBitmap::ConvertTrueColorTo8Bit() {
  const auto redIndex = CubeIndexTable(kCubeRed, kCubeGreen * kCubeBlue);
  const auto greenIndex = CubeIndexTable(kCubeGreen, kCubeBlue);
  const auto blueIndex = CubeIndexTable(kCubeBlue, 1);
  Store store = AllocateStore(width_, height_, pf8bit);
  const size_t toStride = BytesPerRow(width_, pf8bit);
  std::vector<uint8_t> bgra(static_cast<size_t>(width_) * kBgra);
  for (int y = 0; y < height_; ++y) {
    DecodeTrueColorRow(pixelFormat_, ScanLine(y), width_, bgra.data());
    uint8_t* target = store.get() + static_cast<size_t>(y) * toStride;
    for (int x = 0; x < width_; ++x) {
      const uint8_t* pixel = &bgra[static_cast<size_t>(x) * kBgra];
      // The three table lookups add up to the cube index; red is read from pixel[2] because the
      // working row stores blue first.
      target[x] = static_cast<uint8_t>(redIndex[pixel[2]] + greenIndex[pixel[1]] + blueIndex[pixel[0]]);
    }
  }
  // Every index written above is at most 251, so it always has an entry in this 252-colour
  // palette.
  palette_ = ColorCubePalette();
  ReplaceStore(std::move(store), width_, height_, pf8bit);
}

}  // namespace lumra
