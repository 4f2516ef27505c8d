// The configuration dialog's built-in texts: the messages it builds and the captions of its
// controls when no language library replaces them, and the texts that are never translated.
#pragma once

#include <array>
#include <vector>

#include "config/extra_formats.h"

namespace lumra::configur_texts {

// Messages (the dialog keeps these in fields a language library may overwrite).
inline constexpr const char* NoEntriesText = "No entries";
inline constexpr const char* EntriesText = "Entries";
inline constexpr const char* AssociatedText = "The selected filetypes are now associated with Lumra";
inline constexpr const char* QualityText = "Compression Quality";
inline constexpr const char* ShortcutAddedText = "A shortcut has been added to your Desktop";
// The %s is a printf-style slot for the file types that could not be associated or released; the
// rest of the message stays as written.
inline constexpr const char* AssociationsFailedText = "These file types could not be associated or released: %s";

inline constexpr const char* DesignCaption = "Lumra - Configure";
// The & marks the next letter as the control's keyboard mnemonic, so Alt+O presses OK and Alt+C
// presses Cancel; every other caption here with an & works the same way.
inline constexpr const char* OkCaption = "&OK";
inline constexpr const char* CancelCaption = "&Cancel";

// Pages.
inline constexpr const char* GeneralCaption = "General";
inline constexpr const char* SlideshowCaption = "Slideshow";
inline constexpr const char* FileOptionsCaption = "File Options";
inline constexpr const char* PrintingCaption = "Printing";
// The caption of the tab inside File Options that sits beside the JPEG tab; the JPEG tab's own
// caption is never translated.
inline constexpr const char* AssociationsCaption = "File Associations";

// General page.
inline constexpr const char* Label5Caption = "Use this page to set general preferences.";
inline constexpr const char* GroupBox2Caption = "Common Setup";
inline constexpr const char* Label1Caption = "Background Color:";
inline constexpr const char* PlayAnimationsCaption = "Play &animations";
inline constexpr const char* PreloadLabelCaption = "Pre&load images:";
inline constexpr const char* ColorManagementCaption = "Colour &management";
inline constexpr const char* CheckerboardCaption = "C&heckerboard behind transparent pictures";
inline constexpr const char* MoreColorsCaption = "More colors...";
// The caption of UseScanner, whose state the main window's acquire command follows: that command
// is enabled exactly while TWAIN scanning is.
inline constexpr const char* UseScannerCaption = "Enable TWAIN Scanning";
inline constexpr const char* srcSelectCaption = "Select Source";
inline constexpr const char* dscbuttCaption = "Add shortcut to Desktop";

// Slideshow page.
inline constexpr const char* Label4Caption = "Use this page to change preferences for slideshows. ";
inline constexpr const char* AutoslideCaption = "Run Automatically";
inline constexpr const char* Label2Caption = "Delay Between Slides:";
// The hint of the SlideDelay box, which gives the delay between slides in seconds.
inline constexpr const char* SlideDelayHint = "Set Delay between slides in seconds";
inline constexpr const char* fitslidesCaption = "Fit Slides to Screen";
inline constexpr const char* loopCaption = "Run Continously";
inline constexpr const char* showpathCaption = "Show Filename and number";
inline constexpr const char* useplaylistCaption = "Use Playlist";
inline constexpr const char* randplaylistCaption = "Randomize Slideshow";
inline constexpr const char* entriesCaption = "No Entries";
inline constexpr const char* PLloadHint = "Load Playlist";
inline constexpr const char* PLsaveHint = "Save Playlist";
inline constexpr const char* PLaddDirHint = "Add Directory";
inline constexpr const char* PLaddfileHint = "Add File(s)";
inline constexpr const char* PldelfileHint = "Remove File(s)";
inline constexpr const char* PLclearHint = "Clear";
// A description and its pattern, separated by a bar, for the Load Playlist and Save Playlist file
// dialogs.
inline constexpr const char* PlaylistFilter = "Lumra Playlist (*.lpl)|*.lpl";

// File Options page.
inline constexpr const char* Label3Caption = "Set options for saving and loading files.";
inline constexpr const char* JPEGGrayCaption = "Grayscale";
inline constexpr const char* JPEGProEncCaption = "Progressive Encoding";
inline constexpr const char* SelAllAsocCaption = "Select All";
inline constexpr const char* selNoneAsocCaption = "Select None";
inline constexpr const char* AsocImagesCaption = "Update";
// Twenty built-in file types, each a description followed by its extensions in parentheses. A type
// with several extensions separates them with semicolons, as in the JPEG entry's three.
inline constexpr std::array<const char*, 20> AssociationEntries{
    "Autodesk Images (*.cel;*.pic)",
    "Compuserve GIF (*.gif)",
    "Dr. Halo images (*.cut)",
    "JPEG Images (*.jpg;*.jif;*.jpeg)",
    "Kodak Photo-CD (*.pcd)",
    "Paint Shop Pro Image (*.psp)",
    "Photoshop (*.pdd;*.psd)",
    "Portable BitMaps (*.pbm)",
    "Portable GrayMaps (*.pgm)",
    "Portable PixMaps (*.ppm)",
    "SGI B/W Images(*.bw)",
    "SGI Truecolor Images(*.sgi;*.rgb;*.rgba)",
    "SGI Wavefront Images (*.rla;*.rpf)",
    "Tagged Image Format (*.tif;*.tiff)",
    "Truevision Images (*.icb;*.vda;*.vst;*.win)",
    "Truevision Targa (*.tga)",
    "Windows Bitmaps (*.bmp;*.dib;*.rle)",
    "Word 5.x Screen Capture (*.scr)",
    "Z-Soft Paintbrush (*.pcx)",
    "Z-Soft PCC Images (*.pcc)",
};

// The associations list: the design's entries, then the extra formats'.
inline std::vector<const char*> AllAssociationEntries() {
  // The built-in entries come first, so they keep indices 0 to 19, and each extra format follows
  // in the order of ExtraFormats. With two extra formats, for example, the list holds 22 items and
  // the extras sit at 20 and 21.
  std::vector<const char*> entries(AssociationEntries.begin(), AssociationEntries.end());
  for (const TExtraFormat& format : ExtraFormats) entries.push_back(format.Description);
  return entries;
}

// Printing page.
inline constexpr const char* Label6Caption = "Use this page to change preferences for printing images.";
inline constexpr const char* GroupBox4Caption = "Page Setup";
// With Fit to Page or Center on page ticked, UpdatePrintPreview writes the resulting scale or
// offsets back into the Scale, Top and Left fields.
inline constexpr const char* prFitToPgCaption = "Fit to Page";
inline constexpr const char* Label9Caption = "Scale (%):";
inline constexpr const char* prCenterOnPgCaption = "Center on page";
inline constexpr const char* Label10Caption = "Top:";
inline constexpr const char* Label11Caption = "Left:";
inline constexpr const char* Label12Caption = "Unit:";
inline constexpr const char* Button5Caption = "Configure Printer";
// Both texts belong to prNoPrinter below the print preview: one says there is no printer, the
// other that printing writes a PDF file.
inline constexpr const char* NoPrinterText = "No printer installed";
inline constexpr const char* PdfPrinterText = "Printing writes a PDF file";

// Never translated.
inline constexpr const char* GroupBox1Caption = "Slideshow";
// Same words as SlideshowCaption, but this group box keeps them when the page caption is
// translated.
inline constexpr const char* GroupBox3Caption = "TWAIN";
inline constexpr const char* JpegTabCaption = "JPEG";
// The unit names in index order, so 0 is cm, 1 is inch and 2 is pixels. SetUnitIndex(-1) selects
// nothing, and the box then still reads cm.
inline constexpr std::array<const char*, 3> UnitNames{"cm", "inch", "pixels"};

}  // namespace lumra::configur_texts
