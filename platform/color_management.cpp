#include "platform/color_management.h"

#include <lcms2.h>

#include <memory>
#include <vector>

#include "platform/jpeg_image.h"

namespace lumra {

namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// The byte order of the bitmap's pixels as Little CMS names it; 0 for formats whose pixels
// are not colours (indexed) or that it is not given.
cmsUInt32Number PixelType(TPixelFormat format) {
  switch (format) {
    case pf24bit: return TYPE_BGR_8;
    case pf32bit:
    case pfDevice: return TYPE_BGRA_8;
    default: return 0;
  }
}

bool IsIndexed(TPixelFormat format) { return format == pf1bit || format == pf4bit || format == pf8bit; }

// Null when the profile is refused or does not fit the pixels (a CMYK or grey profile for
// RGB values). Values are converted in place, so a fourth byte stays as it is.
TransformHandle SRGBTransform(std::span<const uint8_t> profile, cmsUInt32Number pixelType) {
  if (profile.size() > UINT32_MAX) return nullptr;
  const ProfileHandle source(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  if (!source) return nullptr;
  const ProfileHandle sRGB(cmsCreate_sRGBProfile());
  if (!sRGB) return nullptr;
  return TransformHandle(cmsCreateTransform(source.get(), pixelType, sRGB.get(), pixelType, INTENT_PERCEPTUAL, 0));
}

// An indexed picture's colours are its palette's.
bool ConvertPalette(TBitmap& bitmap, std::span<const uint8_t> profile) {
  TPalette palette = bitmap.Palette();
  if (palette.empty()) return false;  // the implied grey ramp is left as it is
  static_assert(sizeof(TPaletteEntry) == 4);
  const TransformHandle transform = SRGBTransform(profile, TYPE_RGBA_8);
  if (!transform) return false;
  cmsDoTransform(transform.get(), palette.data(), palette.data(), static_cast<cmsUInt32Number>(palette.size()));
  bitmap.SetPalette(std::move(palette));
  return true;
}

bool ConvertPixels(TBitmap& bitmap, std::span<const uint8_t> profile, cmsUInt32Number pixelType) {
  const TransformHandle transform = SRGBTransform(profile, pixelType);
  if (!transform) return false;
  const auto width = static_cast<cmsUInt32Number>(bitmap.Width());
  for (int row = 0; row < bitmap.Height(); ++row) {
    uint8_t* pixels = bitmap.ScanLine(row);
    cmsDoTransform(transform.get(), pixels, pixels, width);
  }
  return true;
}

}  // namespace

bool ConvertToSRGB(TBitmap& bitmap, std::span<const uint8_t> profile) {
  if (profile.empty() || bitmap.Empty()) return false;
  if (IsIndexed(bitmap.PixelFormat())) return ConvertPalette(bitmap, profile);
  const cmsUInt32Number pixelType = PixelType(bitmap.PixelFormat());
  return pixelType != 0 && ConvertPixels(bitmap, profile, pixelType);
}

bool ConvertToSRGB(TGraphic& graphic) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(&graphic)) return ConvertToSRGB(*bitmap, graphic.IccProfile());
  auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic);
  if (jpeg == nullptr || jpeg->IccProfile().empty()) return false;
  const std::vector<uint8_t> profile = jpeg->IccProfile();
  TBitmap pixels;
  jpeg->MoveBitmapTo(pixels);
  const bool converted = ConvertToSRGB(pixels, profile);
  jpeg->Assign(pixels);  // its colours are sRGB now: the image keeps no profile
  return converted;
}

}  // namespace lumra
