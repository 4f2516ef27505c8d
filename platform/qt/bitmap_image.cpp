/*
 * Turns a bitmap into a QImage, wrapping its rows without a copy where a Qt format matches their
 * bytes and unpacking 4-bit rows into an 8-bit indexed image. Indexed images get a colour table
 * built from the palette. It also decides whether the fourth byte of 32-bit pixels is shown as
 * transparency, or whether the image should be made opaque for display.
 */
#include "platform/qt/bitmap_image.h"

#include <QtEndian>

namespace lumra {

namespace {

QList<QRgb> ColorTable(const TBitmap& bitmap) {
  const TPalette palette = EffectivePalette(bitmap);
  // Qt reads any index of the depth, so the table covers them all (missing entries black).
  QList<QRgb> table(qsizetype{1} << TBitmap::BitsPerPixel(bitmap.PixelFormat()), qRgb(0, 0, 0));
  for (size_t i = 0; i < palette.size() && i < static_cast<size_t>(table.size()); ++i)
    table[static_cast<qsizetype>(i)] = qRgb(palette[i].peRed, palette[i].peGreen, palette[i].peBlue);
  return table;
}

QImage SharedRows(const TBitmap& bitmap, QImage::Format format) {
  // This QImage constructor reads the bitmap's buffer without copying it, and the bitmap's own row
  // stride is passed so padded rows line up.
  return QImage(bitmap.ScanLine(0), bitmap.Width(), bitmap.Height(), static_cast<qsizetype>(bitmap.RowStride()),
                format);
}

bool FourthBytesOpaque(const TBitmap& bitmap) {
  for (int row = 0; row < bitmap.Height(); ++row) {
    const uint8_t* pixel = bitmap.ScanLine(row);
    for (int x = 0; x < bitmap.Width(); ++x, pixel += 4)
      if (pixel[3] != 0xFF) return false;
  }
  return true;
}

QImage UnpackedNibbles(const TBitmap& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Indexed8);
  image.setColorTable(ColorTable(bitmap));
  for (int row = 0; row < bitmap.Height(); ++row) {
    const uint8_t* source = bitmap.ScanLine(row);
    uint8_t* target = image.scanLine(row);
    // The high nibble is the left pixel: x=0 takes source[0] >> 4, and x=1 takes source[0] & 0x0F.
    for (int x = 0; x < bitmap.Width(); ++x) target[x] = (x & 1) ? source[x / 2] & 0x0F : source[x / 2] >> 4;
  }
  return image;
}

QImage IndexedRows(const TBitmap& bitmap, QImage::Format format) {
  QImage image = SharedRows(bitmap, format);
  image.setColorTable(ColorTable(bitmap));
  return image;
}

}  // namespace

QImage BitmapToQImage(const TBitmap& bitmap) {
  // Format_RGB32 and ARGB32 are 0xAARRGGBB words, which a little-endian machine stores as blue,
  // green, red, alpha: the bitmap's own byte order.
  static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the shared layouts below are little-endian ones");
  if (bitmap.Empty()) return {};
  switch (bitmap.PixelFormat()) {
    case pf1bit: return IndexedRows(bitmap, QImage::Format_Mono);
    case pf4bit: return UnpackedNibbles(bitmap);
    case pf8bit: return IndexedRows(bitmap, QImage::Format_Indexed8);
    case pf15bit: return SharedRows(bitmap, QImage::Format_RGB555);
    case pf16bit: return SharedRows(bitmap, QImage::Format_RGB16);
    case pf24bit: return SharedRows(bitmap, QImage::Format_BGR888);
    case pfDevice:
    case pf32bit:
      // Any fourth byte other than 255 makes Qt read that byte as non-premultiplied alpha.
      return SharedRows(bitmap, FourthBytesOpaque(bitmap) ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    case pfCustom: break;
  }
  return {};
}

bool ShowsAlpha(const TBitmap& bitmap) {
  // Only pf32bit qualifies; pfDevice pixels are never shown with alpha here.
  if (bitmap.Empty() || bitmap.PixelFormat() != pf32bit || bitmap.AlphaFormat() != afDefined) return false;
  bool someNotOpaque = false, someNotClear = false;
  for (int row = 0; row < bitmap.Height(); ++row) {
    const uint8_t* pixel = bitmap.ScanLine(row);
    for (int x = 0; x < bitmap.Width(); ++x, pixel += 4) {
      someNotOpaque |= pixel[3] != 0xFF;
      someNotClear |= pixel[3] != 0;
    }
    // Checked after each row, so the scan stops early once both kinds have been seen; if every
    // fourth byte is 0, someNotClear stays false and the result is false.
    if (someNotOpaque && someNotClear) return true;
  }
  return false;
}

QImage OpaqueImage(const QImage& image) {
  // Read as unpremultiplied alpha, Qt's conversion leaves the colours and only sets the
  // fourth byte.
  return image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
}

}  // namespace lumra
