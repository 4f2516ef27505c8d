// The scanner kit's own texts: what its boxes say ("%s" is filled in as the box is made).
#pragma once

namespace lumra::scanner_texts {

// Filled with the library name, both when loading fails and in the build without SANE.
inline constexpr const char* LoadFailed = "Unable to load Source Manager (%s)";
// Filled with the library name when sane_init fails.
inline constexpr const char* StartFailed = "Unable to open Source Manager (%s)";
inline constexpr const char* NoSource = "No scanner or camera was found.";
// Filled with the source name and SANE's status text.
inline constexpr const char* OpenFailed = "Unable to open Source %s: %s";
// Filled with SANE's text for the failing status.
inline constexpr const char* SourceFailed = "TWAIN_ReportLastError: an error occurred (%s)";
// Raised as-is, without filling, when a frame would exceed the bitmap allocation limit.
inline constexpr const char* TooLarge = "The scanned image is too large.";
inline constexpr const char* InvalidOwner = "TWAIN_SelectImageSource: window handle is invalid";

// The kit's windows.
inline constexpr const char* SelectSourceCaption = "Select Source";
inline constexpr const char* SelectButton = "&Select";
inline constexpr const char* CancelButton = "&Cancel";
inline constexpr const char* VendorColumn = "Vendor";
inline constexpr const char* ModelColumn = "Model";
inline constexpr const char* DeviceColumn = "Device";
inline constexpr const char* NoSourceListed = "No scanner or camera was found. Connect one, switch it on and try again.";
inline constexpr const char* OptionsCaption = "Scan";
inline constexpr const char* ModeLabel = "&Mode:";
inline constexpr const char* ResolutionLabel = "&Resolution:";
inline constexpr const char* ResolutionSuffix = " dpi";
inline constexpr const char* ScanButton = "&Scan";
inline constexpr const char* ProgressCaption = "Scanning";
inline constexpr const char* ProgressText = "Scanning from %s...";

}  // namespace lumra::scanner_texts
