// Every text the format library shows, defined once. "%s" takes the reader's format word.
#pragma once

namespace lumra {

// Reader failures
inline constexpr const char* gesInvalidImage = "Cannot load image. Invalid or unexpected %s image format.";
// The %s in each reader failure below takes the reader's format word, for example "Autodesk" or
// "AVIF", unless its own comment says otherwise.
inline constexpr const char* gesInvalidColorFormat = "Invalid color format in %s file.";
inline constexpr const char* gesStreamReadError = "Stream read error in %s file.";
// Here %s takes the text that failed to convert, not a format word.
inline constexpr const char* gesNotAnInteger = "'%s' is not a valid integer value.";  // EConvertError
// Takes two arguments in order: first the unsupported feature as a phrase, then the format word.
inline constexpr const char* gesUnsupportedFeature = "Cannot load image. %s not supported for %s files.";
// Has no placeholder. Its wording completes the first %s of gesUnsupportedFeature.
inline constexpr const char* gesCompressionScheme = "The compression scheme is";
// The second %s takes the image number as text. The AVIF reader passes ImageIndex + 1, so the
// number shown counts from 1.
inline constexpr const char* gesNoSuchImage = "Cannot load image. The %s file holds no image number %s.";
inline constexpr const char* gesInvalidCRC = "Cannot load image. CRC error found in %s file.";
inline constexpr const char* gesCompression = "Cannot load image. Compression error found in %s file.";
inline constexpr const char* gesExtraCompressedData = "Cannot load image. Extra compressed data found in %s file.";
inline constexpr const char* gesInvalidPalette = "Cannot load image. Palette in %s file is invalid.";
// Has no placeholder, because the format is already named in the text.
inline constexpr const char* gesUnknownCriticalChunk = "Cannot load PNG image. Unexpected but critical chunk detected.";
// For this message and the two JPEG XL ones after it, %s takes the decoder's own detail rather
// than a format word.
inline constexpr const char* gesWebPDecoder = "Cannot load image. The WebP decoder stopped: %s.";
inline constexpr const char* gesJXLDecodeError = "Cannot load image. The JPEG XL decoder rejected the file's %s.";
inline constexpr const char* gesJXLEndsEarly = "Cannot load image. The JPEG XL file ends in its %s.";

// A format library's own failure: the format word, then the library's message.
inline constexpr const char* gesLibraryError = "Cannot load image. The %s decoder failed: %s.";

// Writer failures
inline constexpr const char* gesImageTooLarge = "Cannot save image. %s files hold at most 65535 x 65535 pixels.";

// Colour manager
inline constexpr const char* gesIndexedNotSupported =
    "Conversion between indexed and non-indexed pixel formats is not supported.";
inline constexpr const char* gesConversionUnsupported = "Color conversion failed. Could not find a proper method.";
// Lists the only sample depths the colour manager accepts.
inline constexpr const char* gesInvalidSampleDepth =
    "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
inline constexpr const char* gesInvalidPixelDepth =
    "Sample count per pixel does not correspond to the given color scheme.";
// Applies separately to the horizontal and the vertical factor.
inline constexpr const char* gesInvalidSubSampling = "Subsampling value is invalid. Allowed are 1, 2 and 4.";
// For example, horizontal 2 with vertical 4 fails, while 4 with 2 passes.
inline constexpr const char* gesVerticalSubSamplingError =
    "Vertical subsampling value must be <= horizontal subsampling value.";

// Decoders
inline constexpr const char* gesLZ77Error = "LZ77 decompression error.";
// The decoder messages take no argument, with one exception.
inline constexpr const char* gesJPEGEOI = "JPEG decompression error. Unexpected end of input.";
inline constexpr const char* gesJPEGStripSize = "Improper JPEG strip/tile size.";
inline constexpr const char* gesJPEGComponentCount = "Improper JPEG component count.";
inline constexpr const char* gesJPEGDataPrecision = "Improper JPEG data precision.";
inline constexpr const char* gesJPEGSamplingFactors = "Improper JPEG sampling factors.";
inline constexpr const char* gesJPEGBogusTableField = "Bogus JPEG tables field.";
inline constexpr const char* gesJPEGFractionalLine = "Fractional JPEG scanline unsupported.";
// The only text here whose placeholder is %d, so it takes an integer error number rather than a
// string.
inline constexpr const char* gesJPEGError = "JPEG error #%d";
inline constexpr const char* gesJPEGScanLimit = "JPEG error. Too many scans in one strip.";
// A caption word with no placeholder.
inline constexpr const char* gesWarning = "Warning";
// Unlike the failures above, this message does not stop the load. The profile is dropped and the
// image still loads.
inline constexpr const char* gesInvalidColorProfile = "The color profile in the %s file is damaged and was ignored.";

// Progress stages
inline constexpr const char* gesPreparing = "Preparing...";
// The AVIF reader shows gesPreparing while it parses and sizes, and shows this stage while it
// decodes the chosen frame.
inline constexpr const char* gesLoadingData = "Loading data...";
inline constexpr const char* gesUpsampling = "Upsampling...";
// The Autodesk and CUT loaders show this stage while they copy the palette and the rows.
inline constexpr const char* gesTransfering = "Transfering...";

// Format registry
inline constexpr const char* gesRegistration = "Attempt to register %s twice.";

// Format descriptions the registry hands to the picture loader
inline constexpr const char* gesBitmaps = "Windows bitmaps";
// The format descriptions carry no placeholders. One format may have several descriptions, one for
// each file variant it covers.
inline constexpr const char* gesRLEBitmaps = "Run length encoded Windows bitmaps";
inline constexpr const char* gesDIBs = "Device independant Windows bitmaps";
inline constexpr const char* gesIcons = "Windows icons";
inline constexpr const char* gesMetaFiles = "Windows metafiles";
inline constexpr const char* gesEnhancedMetaFiles = "Windows enhanced meta files";
// Together with the next three descriptions, this covers the variants of the JPEG family.
inline constexpr const char* gesJPGImages = "JPG images";
inline constexpr const char* gesJFIFImages = "JFIF images";
inline constexpr const char* gesJPEImages = "JPE images";
inline constexpr const char* gesJPEGImages = "JPEG images";
inline constexpr const char* gesTruevision = "Truevision images";
// Together with the next two descriptions, this covers the TIFF variants.
inline constexpr const char* gesTIFF = "Tagged image file format images";
inline constexpr const char* gesMacTIFF = "Macintosh TIFF images";
inline constexpr const char* gesPCTIF = "PC TIF images";
inline constexpr const char* gesGFIFax = "GFI fax images";
inline constexpr const char* gesEPS = "Encapsulated Postscript images";
inline constexpr const char* gesPCX = "ZSoft Paintbrush images";
inline constexpr const char* gesDCX = "Word 5.x screen capture images";
inline constexpr const char* gesRLA = "Alias/Wavefront images";
// Together with the next three descriptions, this covers the SGI variants.
inline constexpr const char* gesSGI = "SGI images";
inline constexpr const char* gesSGITrueColor = "SGI true color images";
inline constexpr const char* gesSGITrueColorAlpha = "SGI true color images with alpha";
inline constexpr const char* gesSGIMono = "SGI black/white images";
inline constexpr const char* gesPhotoshop = "Photoshop images";
// The general portable map description, followed by one for each of its three kinds.
inline constexpr const char* gesPortable = "Portable map images";
inline constexpr const char* gesPortablePixel = "Portable pixel map images";
inline constexpr const char* gesPortableGray = "Portable gray map images";
inline constexpr const char* gesPortableMono = "Portable bitmap images";
inline constexpr const char* gesAutodesk = "Autodesk images";
// Names the format only; the description itself carries no reading rules.
inline constexpr const char* gesKodakPhotoCD = "Kodak Photo-CD images";
inline constexpr const char* gesCompuserve = "CompuServe images";
inline constexpr const char* gesHalo = "Dr. Halo images";
inline constexpr const char* gesPaintShopPro = "Paintshop Pro images";
inline constexpr const char* gesPortableNetworkGraphic = "Portable network graphic images";
// The last five descriptions cover formats that are decoded by external libraries, AVIF through
// libavif among them.
inline constexpr const char* gesWebP = "WebP images";
inline constexpr const char* gesAVIF = "AVIF images";
inline constexpr const char* gesHEIF = "HEIF images";
inline constexpr const char* gesHEIC = "HEIC images";
inline constexpr const char* gesJPEGXL = "JPEG XL images";

}  // namespace lumra
