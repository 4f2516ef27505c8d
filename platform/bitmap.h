// The platform bitmap: pixel formats, palette, scan lines, Windows BMP files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphic.h"

namespace lumra {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// What the fourth byte of 32-bit pixels means: nothing (many files leave it 0 or as they
// please), or the pixel's alpha, not premultiplied (0 transparent, 255 opaque).
enum TAlphaFormat { afIgnored, afDefined };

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
// (giving a pfCustom bitmap a non-empty size raises EInvalidGraphicOperation).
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
  // Negative sizes, and stores above AllocationLimit(), raise EOutOfResources and leave the
  // bitmap as it was.
  void SetWidth(int width);
  void SetHeight(int height);
  void SetSize(int width, int height);

  TPixelFormat PixelFormat() const { return pixelFormat_; }
  // An empty bitmap only records the format. A non-empty one converts its pixels:
  // - indexed to wider indexed keeps the indices; to narrower indexed keeps them when every
  //   index fits, otherwise the most used colours become the new palette and each pixel
  //   takes the nearest of them;
  // - indexed to true colour looks each index up in the palette;
  // - true colour to true colour rescales the channels (5 bits widen as v << 3 | v >> 2);
  // - true colour to indexed quantises to a fixed 6 x 7 x 6 colour cube (252 entries),
  //   then narrows as above for 1 and 4 bits.
  // A fourth byte that the source has no value for becomes 255 (opaque).
  // An indexed bitmap without a palette counts as a grey ramp here and when it is saved.
  // Converting a non-empty bitmap to pfCustom raises EInvalidGraphicOperation.
  void SetPixelFormat(TPixelFormat format);

  // afIgnored unless set. Emptying the bitmap or giving it a format other than 32 bits sets
  // it back to afIgnored; Assign and TakeImage carry it over.
  TAlphaFormat AlphaFormat() const { return alphaFormat_; }
  void SetAlphaFormat(TAlphaFormat format) { alphaFormat_ = format; }

  const TPalette& Palette() const { return palette_; }
  void SetPalette(TPalette palette);  // entries beyond 256 are dropped

  // Row 0 is the top row. A row outside 0 .. Height() - 1 raises EInvalidGraphicOperation.
  uint8_t* ScanLine(int row) { return store_.get() + RowOffset(row); }
  const uint8_t* ScanLine(int row) const { return store_.get() + RowOffset(row); }
  size_t RowStride() const { return stride_; }

  // Empties the bitmap: no store, size 0 x 0, palette kept.
  void ReleaseHandle();

  // From any TBitmap (readers included) copies size, format, palette and rows; other
  // graphics render themselves through their AssignTo.
  void Assign(const TGraphic& source) override;
  void AssignTo(TBitmap& dest) const override;
  // Moves size, format, palette and rows out of source without copying pixels; source is
  // left empty (0 x 0, no palette).
  void TakeImage(TBitmap& source);

  // Windows BMP files. Reading takes the OS/2 1.x and 2.x headers and the Windows
  // info, V4 and V5 headers; 1, 4, 8 (also RLE4/RLE8), 16, 24 and 32 bits per pixel.
  // Indexed and 24-bit files keep their depth; 16-bit files load as pf15bit (5-5-5) or
  // pf16bit (5-6-5 masks), other masks as pf24bit; 32-bit files as pf32bit (the fourth
  // byte as stored, or the alpha mask's value). Offsets count from the stream position
  // at the call. Unreadable or truncated files raise EInvalidGraphic (or EReadError when
  // a header itself comes up short) and leave the bitmap empty, palette included.
  // Writing uses the info header, bottom-up rows and the bitmap's own pixel format
  // (pfDevice as 32 bits). An empty bitmap cannot be saved (common readers reject a
  // 0 x 0 bitmap file): it raises EInvalidGraphicOperation and writes nothing.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  // Signature test: a Windows BMP file begins with "BM". Keeps the stream position.
  static bool CanReadStream(TStream& stream);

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
  using Store = std::unique_ptr<uint8_t[], FreeStore>;

  // A zero-filled store for the size and format, checked against the allocation limit.
  static Store AllocateStore(int width, int height, TPixelFormat format);
  void Reallocate(int width, int height, TPixelFormat format);
  void ReplaceStore(Store store, int width, int height, TPixelFormat format);

  size_t RowOffset(int row) const {
    if (static_cast<unsigned>(row) >= static_cast<unsigned>(height_)) RaiseRowOutOfRange(row);
    return static_cast<size_t>(row) * stride_;
  }
  [[noreturn]] static void RaiseRowOutOfRange(int row);

  // Pixel-format conversions of a non-empty bitmap.
  void ConvertIndexedToIndexed(TPixelFormat format);
  void ConvertIndexedToTrueColor(TPixelFormat format);
  void ConvertTrueColorToTrueColor(TPixelFormat format);
  void ConvertTrueColorTo8Bit();

  int width_ = 0;
  int height_ = 0;
  TPixelFormat pixelFormat_ = pfDevice;
  TAlphaFormat alphaFormat_ = afIgnored;
  size_t stride_ = 0;
  Store store_;
  TPalette palette_;
};

// The palette an indexed bitmap's pixels mean: its own, or a grey ramp of 2^bits entries
// when it has none.
TPalette EffectivePalette(const TBitmap& bitmap);

// Writes the bitmap as TBitmap::SaveToStream does, for holders of a bitmap whose own
// SaveToStream writes another format (a loaded reader is a bitmap).
void WriteBitmapFile(const TBitmap& bitmap, TStream& stream);

}  // namespace lumra
