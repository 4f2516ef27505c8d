// The about box's built-in texts, and the maker's web address behind its link.
#pragma once

namespace lumra::about_texts {

inline constexpr const char* Caption = "About...";                      // text 26
inline constexpr const char* ProductName = "Korvaline Lumra";
inline constexpr const char* MakerNotice = "Copyright \u00A9 Korvaline";
inline constexpr const char* VersionCaption = "Programming && Graphics:";  // text 25
inline constexpr const char* Credits = "The Lumra developers";
inline constexpr const char* MakerAddress = "https://korvaline.example/lumra/";
inline constexpr const char* Image2Hint = "Click Here to go to Korvaline on The WWW";
inline constexpr const char* VersionLabel = "Version:";
inline constexpr const char* DesignVersion = "3.0 Beta";  // until the program file is read
inline constexpr const char* OkCaption = "&OK";          // text 998

}  // namespace lumra::about_texts
