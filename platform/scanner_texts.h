// The scanner kit's own texts: what its boxes say ("%s" is filled in as the box is made).
#pragma once

namespace lumra::scanner_texts {

inline constexpr const char* LoadFailed = "Unable to load Source Manager (%s)";
inline constexpr const char* StartFailed = "Unable to open Source Manager (%s)";
inline constexpr const char* NoSource = "No scanner or camera was found.";
inline constexpr const char* OpenFailed = "Unable to open Source %s: %s";
inline constexpr const char* SourceFailed = "TWAIN_ReportLastError: an error occurred (%s)";
inline constexpr const char* TooLarge = "The scanned image is too large.";

}  // namespace lumra::scanner_texts
