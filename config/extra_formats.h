// Formats offered beyond the design's lists wherever the program names what it reads (the file
// list's filter, the playlists' folder scan, the associations): PNG, which those lists leave out,
// and the formats read through their own libraries, where the build has the library.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace lumra {

struct TExtraFormat {
  int FilterText;           // the filter entry's description in a language library
  const char* Description;  // the filter entry and the association, naming the extensions
  const char* Mask;         // "*.ext;*.ext"
};

inline constexpr TExtraFormat ExtraFormats[] = {
    {127, "Portable Network Graphics (*.png)", "*.png"},
#if LUMRA_HAVE_WEBP
    {128, "WebP Images (*.webp)", "*.webp"},
#endif
#if LUMRA_HAVE_AVIF
    {129, "AVIF Images (*.avif)", "*.avif"},
#endif
#if LUMRA_HAVE_HEIF
    {130, "HEIF Images (*.heic;*.heif;*.hif)", "*.heic;*.heif;*.hif"},
#endif
#if LUMRA_HAVE_JXL
    {131, "JPEG XL Images (*.jxl)", "*.jxl"},
#endif
};

// True when an extra format's mask names the extension (lower case, without the dot).
inline bool IsExtraFormatExtension(std::string_view extension) {
  for (const TExtraFormat& format : ExtraFormats) {
    std::string_view masks = format.Mask;
    while (!masks.empty()) {
      const size_t end = std::min(masks.find(';'), masks.size());
      if (masks.substr(0, end) == std::string("*.").append(extension)) return true;
      masks.remove_prefix(std::min(end + 1, masks.size()));
    }
  }
  return false;
}

}  // namespace lumra
