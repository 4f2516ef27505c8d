// The JPEG image class: JPEG files decoded through libjpeg into a bitmap, and bitmaps encoded
// back with a quality, progressive and grayscale choice.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/graphic.h"

namespace lumra {

// Loading decodes the whole file at once: colour files (YCbCr, RGB, CMYK, YCCK) become a
// pf24bit bitmap, greyscale files a pf8bit bitmap with a 256-grey palette. A file that ends
// early still loads: libjpeg fills the missing part grey, the load reports a warning
// (platform/warnings.h) and DecodeWarnings() counts it.
// Saving encodes the held bitmap with the settings below.
class TJPEGImage : public TGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TJPEGImage)

  TJPEGImage();
  ~TJPEGImage() override;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  // Encoder settings. Quality runs from 1 (smallest file) to 100; values outside are clamped.
  int CompressionQuality = 90;
  bool ProgressiveEncoding = false;
  bool Grayscale = false;  // write one grey component instead of colour

  // Decoding: when above 0, the file decodes at the smallest of 1/2, 1/4 and 1/8 size whose
  // longer side still reaches this many pixels (at full size when none does), which is far
  // faster for a picture that is wanted small anyway.
  int DecodeLongerSideAtLeast = 0;

  int Width() const override { return bitmap_.Width(); }
  int Height() const override { return bitmap_.Height(); }
  bool Empty() const override { return bitmap_.Empty(); }

  // Unreadable files raise EInvalidGraphic with libjpeg's message ("JPEG error #N: ..."),
  // images above the bitmap allocation limit EOutOfResources; either leaves the image empty.
  void LoadFromStream(TStream& stream) override;
  // Encodes the bitmap; an empty image raises EInvalidGraphic and writes nothing.
  void SaveToStream(TStream& stream) override;
  // Signature test: a JPEG file begins with a start-of-image marker and the next marker's
  // FF (FF D8 FF). Keeps the stream position.
  static bool CanReadStream(TStream& stream);

  // Takes the pixels of any graphic that renders into a bitmap (a TBitmap of any pixel
  // format, a reader, another TJPEGImage, whose settings come along too).
  void Assign(const TGraphic& source) override;
  void AssignTo(TBitmap& dest) const override;

  const TBitmap& Bitmap() const { return bitmap_; }
  // Hands the decoded pixels to `dest` without copying them; the image is empty afterwards.
  void MoveBitmapTo(TBitmap& dest) { dest.TakeImage(bitmap_); }
  // Warnings libjpeg raised during the last load (premature end of file, corrupt data).
  int DecodeWarnings() const { return decodeWarnings_; }
  // The profile of the last load's APP2 "ICC_PROFILE" markers, put together in their
  // sequence; empty when the file has none or its set is incomplete.
  const std::vector<uint8_t>& IccProfile() const override { return iccProfile_; }

  // The EXIF orientation of the held pixels (platform/exif_orientation.h): the file's, read
  // from its first "Exif" APP1 segment; 1 when the file has none or a damaged one.
  int ExifOrientation() const { return orientation_; }
  // Turns the held pixels upright by that orientation, which is 1 afterwards, so a second
  // call changes nothing. The file is not touched.
  void StandUpright();

 private:
  TBitmap bitmap_;
  int decodeWarnings_ = 0;
  int orientation_ = 1;
  std::vector<uint8_t> iccProfile_;
};

}  // namespace lumra
