// Windows icon files (.ico): the largest image of the file, as a 32-bit bitmap with alpha.
#pragma once

#include "platform/bitmap.h"
#include "platform/graphic.h"

namespace lumra {

// Loading picks the directory entry with the most pixels (then the most bits per pixel) and
// decodes its bitmap payload (1, 4, 8, 24 or 32 bits) into a pf32bit bitmap: blue, green, red
// and alpha, where the icon's AND mask makes a pixel transparent (alpha 0). A 32-bit image
// that carries its own alpha keeps it. An image stored as PNG (as large icons are) is read
// by the graphic class registered with TPicture for "png", the format library's PNG reader
// once the library has started; without one it raises EInvalidGraphic. Saving is not
// supported.
class TIcon : public TGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TIcon)

  TIcon();
  ~TIcon() override;
  TIcon(const TIcon&) = delete;
  TIcon& operator=(const TIcon&) = delete;

  int Width() const override { return bitmap_.Width(); }
  int Height() const override { return bitmap_.Height(); }
  bool Empty() const override { return bitmap_.Empty(); }

  // Malformed files raise EInvalidGraphic and leave the icon empty.
  void LoadFromStream(TStream& stream) override;
  // Raises EInvalidGraphicOperation "Saving icons is not supported.".
  void SaveToStream(TStream& stream) override;

  // Copies another icon; other graphics raise EConvertError.
  void Assign(const TGraphic& source) override;
  void AssignTo(TBitmap& dest) const override;

  const TBitmap& Bitmap() const { return bitmap_; }

 private:
  TBitmap bitmap_;
};

}  // namespace lumra
