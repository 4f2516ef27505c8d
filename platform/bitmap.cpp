// TBitmap's store: sizing, the allocation limit, palette, Assign. Pixel-format conversion
// lives in pixel_convert.cpp, BMP file reading and writing in bmp_file.cpp.
#include "platform/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>

#include "platform/exceptions.h"

namespace lumra {

namespace {

// The default limit is 1 GiB; SetAllocationLimit can change it for every bitmap at once.
constexpr size_t kDefaultAllocationLimit = size_t{1} << 30;
constexpr size_t kMaxPaletteEntries = 256;

// One limit is shared by all bitmaps and threads. Relaxed ordering is enough because no other data
// is published through this value.
std::atomic<size_t> allocationLimit{kDefaultAllocationLimit};

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

[[noreturn]] void RaiseTooLarge(int width, int height, TPixelFormat format, const std::string& reason) {
  throw EOutOfResources(Format("Cannot create a bitmap of %s pixels at %s bits per pixel: %s",
                               {SizeText(width, height), std::to_string(TBitmap::BitsPerPixel(format)), reason}));
}

// Copies the leading `bits` of each of `rows` rows; bits of pixels that only the old row had
// stay zero in the new one.
void CopySharedPixels(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride, int rows,
                      uint64_t bits) {
  // For a shared width of 5 pixels at pf4bit, bits is 20: two whole bytes are copied and 4 bits
  // are left over.
  const size_t wholeBytes = static_cast<size_t>(bits / 8);
  const unsigned restBits = static_cast<unsigned>(bits % 8);
  for (int row = 0; row < rows; ++row) {
    const uint8_t* source = from + static_cast<size_t>(row) * fromStride;
    uint8_t* target = to + static_cast<size_t>(row) * toStride;
    std::memcpy(target, source, wholeBytes);
    // Pixels are packed from the most significant bit, so the leftover bits sit at the top of the
    // byte. With restBits 4, 0xFF00 >> 4 is 0xFF0, and its low byte 0xF0 keeps the top nibble
    // while zeroing the rest.
    if (restBits != 0) target[wholeBytes] = static_cast<uint8_t>(source[wholeBytes] & (0xFF00u >> restBits));
  }
}

// Large stores ask for huge pages where the system gives them on request: the first touch of
// a fresh bitmap then faults once per 2 MiB instead of once per 4 KiB page, and those faults
// are much of the cost of filling a large bitmap (more so on virtual machines). Only the
// whole huge pages inside the block are advised; its ends keep small pages.
void AdviseHugePages(uint8_t* store, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  // Blocks under four huge pages (8 MiB) are left alone.
  if (bytes < 4 * kHugePage) return;
  const auto start = reinterpret_cast<uintptr_t>(store);
  // The start is rounded up and the end rounded down to 2 MiB boundaries. A block from 1 MiB to 11
  // MiB is advised only from 2 MiB to 10 MiB.
  const uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  // The result is ignored: if the call fails, the block simply keeps small pages.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only advice
#else
  (void)store, (void)bytes;
#endif
}

}  // namespace

// The store comes from calloc, so it must be released with free.
void TBitmap::FreeStore::operator()(uint8_t* p) const { std::free(p); }

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

bool TBitmap::CanReadStream(TStream& stream) { return StreamStartsWith(stream, {'B', 'M'}); }

// pf15bit still takes 16-bit words. pfCustom gives 0, which makes BytesPerRow 0 for it.
int TBitmap::BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit:
    case pfDevice: return 32;
    case pfCustom: return 0;
  }
  return 0;
}

size_t TBitmap::BytesPerRow(int width, TPixelFormat format) {
  if (width <= 0) return 0;
  const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(BitsPerPixel(format));
  // Rows round up to whole 32-bit words. At 24 bits, width 3 is 72 bits and gives 12 bytes; at 1
  // bit, width 5 still takes 4 bytes. The 64-bit product cannot overflow for any int width.
  return static_cast<size_t>((bits + 31) / 32 * 4);
}

size_t TBitmap::AllocationLimit() { return allocationLimit.load(std::memory_order_relaxed); }

void TBitmap::SetAllocationLimit(size_t bytes) { allocationLimit.store(bytes, std::memory_order_relaxed); }

TBitmap::Store TBitmap::AllocateStore(int width, int height, TPixelFormat format) {
  if (width < 0 || height < 0) {
    throw EOutOfResources(Format("Invalid bitmap size %s pixels.", {SizeText(width, height)}));
  }
  // A zero side gives a null store, not an error. This test comes before the pfCustom check, so an
  // empty pfCustom bitmap is allowed.
  if (width == 0 || height == 0) return Store();
  if (format == pfCustom) {
    throw EInvalidGraphicOperation("A bitmap of the custom pixel format cannot hold pixels.");
  }
  size_t bytes = 0;
  if (__builtin_mul_overflow(BytesPerRow(width, format), static_cast<size_t>(height), &bytes)) {
    RaiseTooLarge(width, height, format, "its size overflows.");
  }
  if (bytes > AllocationLimit()) {
    RaiseTooLarge(width, height, format,
                  Format("it needs %s bytes, more than the limit of %s bytes.",
                         {std::to_string(bytes), std::to_string(AllocationLimit())}));
  }
  // calloc hands out fresh zero pages without touching them; readers write every row anyway.
  Store store(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  // Each failure throws before the bitmap is touched, so callers keep their old store.
  if (!store) RaiseTooLarge(width, height, format, "out of memory.");
  AdviseHugePages(store.get(), bytes);
  return store;
}

void TBitmap::ReplaceStore(Store store, int width, int height, TPixelFormat format) {
  store_ = std::move(store);
  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  stride_ = BytesPerRow(width, format);
  // This is the one place that resets the alpha format, so every resize, load and release passes
  // through it.
  if (!store_ || BitsPerPixel(format) != 32) alphaFormat_ = afIgnored;
}

void TBitmap::Reallocate(int width, int height, TPixelFormat format) {
  // Allocation and copying finish before ReplaceStore. An exception therefore leaves size, format
  // and pixels as they were.
  Store store = AllocateStore(width, height, format);
  if (store && store_) {
    const uint64_t sharedBits =
        static_cast<uint64_t>(std::min(width, width_)) * static_cast<uint64_t>(BitsPerPixel(format));
    CopySharedPixels(store_.get(), stride_, store.get(), BytesPerRow(width, format), std::min(height, height_),
                     sharedBits);
  }
  ReplaceStore(std::move(store), width, height, format);
}

void TBitmap::SetWidth(int width) { SetSize(width, height_); }

void TBitmap::SetHeight(int height) { SetSize(width_, height); }

void TBitmap::SetSize(int width, int height) {
  // An unchanged size keeps the store, stride and pixels without reallocating.
  if (width == width_ && height == height_) return;
  Reallocate(width, height, pixelFormat_);
}

void TBitmap::RaiseRowOutOfRange(int row) {
  throw EInvalidGraphicOperation(Format("Scan line index out of range (%d).", {std::to_string(row)}));
}

void TBitmap::SetPalette(TPalette palette) {
  if (palette.size() > kMaxPaletteEntries) palette.resize(kMaxPaletteEntries);
  palette_ = std::move(palette);
}

// The pixel format and palette survive. Only the store and size go.
void TBitmap::ReleaseHandle() { ReplaceStore(Store(), 0, 0, pixelFormat_); }

void TBitmap::Assign(const TGraphic& source) {
  if (&source == this) return;
  const auto* bitmap = dynamic_cast<const TBitmap*>(&source);
  if (!bitmap) {
    // Graphics that are not bitmaps render themselves into this one.
    source.AssignTo(*this);
    return;
  }
  // The copy is allocated before any member changes, so a failed allocation leaves this bitmap
  // intact. The source and the copy share width and format, so their strides match.
  Store copy = AllocateStore(bitmap->width_, bitmap->height_, bitmap->pixelFormat_);
  if (copy) std::memcpy(copy.get(), bitmap->store_.get(), bitmap->stride_ * static_cast<size_t>(bitmap->height_));
  palette_ = bitmap->palette_;
  ReplaceStore(std::move(copy), bitmap->width_, bitmap->height_, bitmap->pixelFormat_);
  // The alpha format is set after ReplaceStore, which may have reset it to afIgnored.
  alphaFormat_ = bitmap->alphaFormat_;
}

void TBitmap::AssignTo(TBitmap& dest) const { dest.Assign(*this); }

void TBitmap::TakeImage(TBitmap& source) {
  if (&source == this) return;
  // A moved-from vector is left in an unspecified state, so it is cleared explicitly.
  palette_ = std::move(source.palette_);
  source.palette_.clear();
  // The source's size and format are read before ReleaseHandle zeroes them.
  ReplaceStore(std::move(source.store_), source.width_, source.height_, source.pixelFormat_);
  alphaFormat_ = source.alphaFormat_;
  source.ReleaseHandle();
}

TPalette EffectivePalette(const TBitmap& bitmap) {
  const int bits = TBitmap::BitsPerPixel(bitmap.PixelFormat());
  // A bitmap's own palette wins. pfCustom (0 bits) and true-colour formats return it even when it
  // is empty.
  if (!bitmap.Palette().empty() || bits == 0 || bits > 8) return bitmap.Palette();
  const int count = 1 << bits;
  TPalette ramp(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // With 1 bit the ramp is 0 and 255; with 4 bits each step is 17.
    const auto grey = static_cast<uint8_t>(i * 255 / (count - 1));
    ramp[static_cast<size_t>(i)] = {grey, grey, grey, 0};
  }
  return ramp;
}

}  // namespace lumra
