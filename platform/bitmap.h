// The platform bitmap: pixel formats, palette, scan lines, Windows BMP files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphic.h"

namespace lumra {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

struct TPaletteEntry {
  uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
  friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// A colour table of up to 256 entries; its size is its entry count.
using TPalette = std::vector<TPaletteEntry>;

// Rows are stored top row first, each padded to a multiple of 32 bits, pixel bytes as the
// Windows platform lays them out: indexed pixels packed from the most significant bit,
// 15-bit as 0RRRRRGGGGGBBBBB and 16-bit as RRRRRGGGGGGBBBBB little-endian words,
// 24-bit as blue, green, red and 32-bit as blue, green, red and a fourth byte.
// pfDevice behaves as the display's format, which here is 32-bit; pfCustom has no store
// (sizing a pfCustom bitmap raises EInvalidGraphicOperation).
class TBitmap : public TGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TBitmap)

  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool Empty() const override { return width_ == 0 || height_ == 0; }

  // Each resize allocates a new zero-filled store; the pixels that both sizes share are kept.
  void SetWidth(int width);
  void SetHeight(int height);
  void SetSize(int width, int height);

  TPixelFormat PixelFormat() const { return pixelFormat_; }
  // On a non-empty bitmap the pixels are converted to the new format (indexed targets take
  // the nearest palette entry, or a grey ramp / halftone palette when there is none).
  void SetPixelFormat(TPixelFormat format);

  const TPalette& Palette() const { return palette_; }
  void SetPalette(TPalette palette);  // entries beyond 256 are dropped

  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;
  size_t RowStride() const { return stride_; }

  // Empties the bitmap: no store, size 0 x 0, palette kept.
  void ReleaseHandle();

  void Assign(const TGraphic& source) override;
  void AssignTo(TBitmap& dest) const override;

  // Windows BMP files. Unreadable or truncated files raise EInvalidGraphic.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

  static int BitsPerPixel(TPixelFormat format);
  static size_t BytesPerRow(int width, TPixelFormat format);

  // Largest pixel store one bitmap may take (default 1 GiB); above it sizing raises
  // EOutOfResources instead of exhausting memory.
  static size_t AllocationLimit();
  static void SetAllocationLimit(size_t bytes);

 private:
  struct FreeStore {
    void operator()(uint8_t* p) const;
  };
  void Reallocate(int width, int height, TPixelFormat format);

  int width_ = 0;
  int height_ = 0;
  TPixelFormat pixelFormat_ = pfDevice;
  size_t stride_ = 0;
  std::unique_ptr<uint8_t[], FreeStore> store_;
  TPalette palette_;
};

}  // namespace lumra
