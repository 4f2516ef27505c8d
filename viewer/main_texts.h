// The main window's built-in texts: the messages, captions and hints it shows when no
// language library replaces them, and the texts that are never translated.
#pragma once

#include <array>
#include <string>

#include "config/extra_formats.h"

namespace lumra::main_texts {

// Messages (the window keeps these in fields a language library may overwrite).
inline constexpr const char* FirstRunText = "This is the first time you run Lumra, enjoy!";
inline constexpr const char* SaveChangedPrompt = "Image has changed, save it?";
// An ampersand marks the next letter as the Alt-key mnemonic in a Qt caption, so "&Full Screen"
// shows its F underlined.
inline constexpr const char* FullScreenCaption = "&Full Screen";
inline constexpr const char* WindowCaption = "&Window";
inline constexpr const char* HelpFileName = "lumra.html";
inline constexpr const char* NoImageText = "[no image]";
inline constexpr const char* BadFileText = "Hrrcck.. Pthooey.. YUCK! Bad File, try another one...";
// The leading space belongs to the text, so a count placed right before it needs no separator of
// its own.
inline constexpr const char* FilesInDirectoryText = " Files in directory";
inline constexpr const char* WallpaperChangedText = "Wallpaper has been changed";
inline constexpr const char* WallpaperErrorText = "Error changing the Desktop Wallpaper";
inline constexpr const char* ShowFinderCaption = "&Show File-finder";
inline constexpr const char* HideFinderCaption = "&Hide File-finder";
inline constexpr const char* OverwritePrompt = "File Exists, overwrite?";
// The page navigator fills the window's field of this name with QString::arg, page index plus one
// and then the count; that field may hold a translation. Index 1 of 3 pages reads "Page 2 of 3".
inline constexpr const char* PageStatusText = "Page %1 of %2";

// Tool button hints.
inline constexpr const char* SlideButtonHint = "Start Slideshow";
inline constexpr const char* WallpButtonHint = "Set current image as wallpaper";
inline constexpr const char* AquireButtonHint = "Aquire image";
inline constexpr const char* SaveButtonHint = "Save current image";
inline constexpr const char* PrintBtnHint = "Print";
inline constexpr const char* FullScrBtnHint = "Fullscreen";
inline constexpr const char* CfgBtnHint = "Configure Lumra";
inline constexpr const char* HelpMeHint = "Help";
// This hint and the next are also the captions of the page navigator's Ctrl+Page Up and Ctrl+Page
// Down actions, which the page tool buttons are built on.
inline constexpr const char* PrevPageBtnHint = "Previous page";
inline constexpr const char* NextPageBtnHint = "Next page";
inline constexpr const char* PrevImageBtnHint = "Previous image";
inline constexpr const char* NextImageBtnHint = "Next image";

// Menu captions.
inline constexpr const char* SlideShow1Caption = "Slideshow";
// Captions without an ampersand, such as SlideShow1Caption and About1Caption, have no mnemonic
// letter in their menu.
inline constexpr const char* SetasWallpaper1Caption = "Set as &Wallpaper";
inline constexpr const char* setuplumraCaption = "&Configure Lumra...";
inline constexpr const char* Aquire1Caption = "&Aquire...";
inline constexpr const char* Save1Caption = "&Save As...";
inline constexpr const char* Print1Caption = "&Print...";
inline constexpr const char* Exit1Caption = "E&xit";
inline constexpr const char* ContentsCaption = "&Contents";
inline constexpr const char* KeywordSearch1Caption = "&Keyword Search";
inline constexpr const char* About1Caption = "About";
// Zoom to fit has a caption of its own because it has no entry in FixedZooms, whose captions are
// percentages.
inline constexpr const char* ZoomFitCaption = "Zoom to Fit";
// Key-only commands (no menu shows them).
inline constexpr const char* FirstImageCaption = "First image";
inline constexpr const char* LastImageCaption = "Last image";

// Never translated.
inline constexpr const char* SaveFilter =
    "Windows Bitmap (*.bmp)|*.bmp|JPEG Image (*.jpg)|*.jpg|Truevision Targa (*.tga)|*.tga";
inline constexpr const char* WallpaperFileSuffix = " Wallpaper";  // after the application title
inline constexpr const char* ZoombieCaption = "Zoom";
inline constexpr const char* BadFileNotice = "Bad File";
inline constexpr const char* LoadingText = "Loading...";
inline constexpr const char* ZoomStatusPrefix = "Zoom: ";
// The spaces are part of the separator: 640 and 480 joined by it read "640 x 480".
inline constexpr const char* SizeSeparator = " x ";
// Both messages carry a printf-style %s placeholder rather than the %1 form of PageStatusText, so
// they must be filled that way.
inline constexpr const char* HelpMissingText = "The help file \"%s\" was not found.";
inline constexpr const char* HelpNotOpenedText = "The help file \"%s\" could not be opened.";

// Name matches one of the main window's zoom action fields, Zoom25 to Zoom300; Caption is the menu
// text and Percent the scale.
struct ZoomItem {
  const char* Name;
  const char* Caption;
  int Percent;
};
// Five entries, from 25% up to 300%. If the declared size were larger than the list, std::array
// would fill the extra items with null Name and Caption and a Percent of 0.
inline constexpr std::array<ZoomItem, 5> FixedZooms{{
    {"Zoom25", "25%", 25},
    {"Zoom50", "50%", 50},
    {"Zoom100", "100%", 100},
    {"Zoom200", "200%", 200},
    {"Zoom300", "300%", 300},
}};

// The file list's design mask: every extension the list offers.
inline constexpr const char* AllSupportedMask =
    "*.bmp;*.bw;*.cel;*.cut;*.dib;*.gif;*.icb;*.jpg;*.jif;*.jpeg;*.pbm;*.pcc;*.pcd;*.pcx;*.pdd;*.pgm;*.pic;"
    "*.ppm;*.psd;*.psp;*.rgb;*.rgba;*.rla;*.rle;*.rpf;*.scr;*.sgi;*.tga;*.tif;*.tiff;*.vda;*.vst;*.win";

// Mask holds semicolon-separated patterns. DesignFilterText joins each entry as Description|Mask,
// so neither field may contain a bar of its own.
struct FilterEntry {
  const char* Description;
  const char* Mask;
};
// The first entry must stay the all-supported one, because WithExtraFormats adds the extra
// formats' masks to whichever entry comes first. A declared size beyond the entries listed would
// leave null strings for DesignFilterText to append.
inline constexpr std::array<FilterEntry, 20> DesignFilter{{
    {"All Supported Formats", AllSupportedMask},
    {"Autodesk Images (*.cel;*.pic)", "*.cel;*.pic"},
    {"Compuserve GIF (*.gif)", "*.gif"},
    {"Dr. Halo Image (*.cut)", "*.cut"},
    {"JPEG-Images (*.jpg;*.jif;*.jpeg)", "*.jpg;*.jif;*.jpeg"},
    {"Kodak Photo-CD Images (*.pcd)", "*.pcd"},
    {"Paint Shop Pro Image (*.psp)", "*.psp"},
    {"Photoshop Image (*.pdd;*.psd)", "*.pdd;*.psd"},
    {"Portable PixMaps (*.ppm)", "*.ppm"},
    {"Portable GrayMaps ('.pgm)", "*.pgm"},
    {"Portable BitMaps (*.pbm)", "*.pbm"},
    {"SGI Wavefront Images (*.rla;*.rpf)", "*.rla;*.rpf"},
    {"SGI Truecolor Images (*.rgb;*.rgba;*.sgi)", "*.rgb;*.rgba;*.sgi"},
    {"SGI B/W Images (*.bw)", "*.bw"},
    {"Tagged Image File Format (*.tif;*.tiff)", "*.tif;*.tiff"},
    {"Truevision Targa (*.tga)", "*.tga"},
    {"Truevision Images (*.icb,*.vda;*.vst;*.win)", "*.icb;*.vda;*.vst;*.win"},
    {"Windows Bitmap (*.bmp;*.dib)", "*.bmp;*.dib"},
    {"Microsoft Word 5.x Screen Capture (*.scr)", "*.scr"},
    {"Z-Soft Paintbrush (*.pcc;*.pcx)", "*.pcc;*.pcx"},
}};

// The filter text: description and mask of each entry, all joined by "|".
std::string DesignFilterText();

// The filter with the extra formats: their masks joined to the first entry's ("all
// supported"), and an entry of each at the end, described by describe(format).
std::string WithExtraFormats(std::string filter, std::string (*describe)(const TExtraFormat&));

}  // namespace lumra::main_texts
