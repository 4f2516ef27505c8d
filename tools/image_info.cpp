/*
 * Turns a decoded graphic into the one-line JSON report of --info. DescribeGraphic first writes
 * the general fields, taking the pixel format and palette size from the graphic itself or, when it
 * is not a TBitmap, from a bitmap it renders to. When the graphic is a TRasterGraphic,
 * AddProperties then appends each field of its TImageProperties. Enumerators become names by
 * indexing a name table with their value, and flag sets become one name per set bit.
 * JsonObjectWriter keeps the members in the order they are added, so the order of the calls here
 * is the key order of the output.
 */
#include "tools/image_info.h"

#include <array>
#include <string_view>
#include <vector>

#include "imaging/raster_formats.h"
#include "imaging/raster_kinds.h"
#include "platform/bitmap.h"
#include "tools/json_writer.h"

namespace lumra {

namespace {

// Each name sits at the index of the value it names, and the array's size follows the last
// enumerator, so the names must be listed in the enumeration's own order.
constexpr std::array<std::string_view, psPhotoYCC + 1> kPixelSchemeNames = {
    "psUnknown", "psIndexed", "psGray", "psGrayAlpha", "psRGB", "psRGBAlpha", "psBGR",
    "psBGRAlpha", "psCMY", "psCMYK", "psCIELab", "psYCbCr", "psPhotoYCC"};

constexpr std::array<std::string_view, ckPhotoCDHuffman + 1> kCompressionKindNames = {
    "ckUnknown", "ckNone", "ckRunLength", "ckPackBits", "ckLZW", "ckFaxGroup3", "ckFaxHuffman",
    "ckFaxGroup4", "ckFaxHuffmanWord", "ckDeflate", "ckJpeg", "ckOldJpeg", "ckThunderscan", "ckNeXT",
    "ckIT8CTPad", "ckIT8LineWork", "ckIT8Monochrome", "ckIT8BinaryLineArt", "ckPixarFilm",
    "ckPixarLog", "ckKodakDCS", "ckJBIG", "ckPhotoCDHuffman"};

// This table is indexed by bit position, not by value: FlagNames tests bit n and looks up entry n,
// so entry 0 names bit 0.
constexpr std::array<std::string_view, ifGammaUsed + 1> kImageFlagNames = {
    "ifTiled", "ifBigEndian", "ifMinIsWhite", "ifReversedBits", "ifGammaUsed"};

constexpr std::array<std::string_view, pfCustom + 1> kPixelFormatNames = {
    "pfDevice", "pf1bit", "pf4bit", "pf8bit", "pf15bit", "pf16bit", "pf24bit", "pf32bit", "pfCustom"};

// A value outside the table (a reader's bug, or a newer enumerator) shows as its number.
template <size_t N>
std::string NameOf(const std::array<std::string_view, N>& names, unsigned value) {
  return value < N ? std::string(names[value]) : std::to_string(value);
}

// Tests the low eight bits one by one, from bit 0 up. A set bit beyond the five named ones comes
// out as its bit number through NameOf; for example, bits 0 and 6 set give ["ifTiled","6"].
std::vector<std::string> FlagNames(TImageFlags flags) {
  std::vector<std::string> names;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if (flags.bits() & (1u << bit)) names.push_back(NameOf(kImageFlagNames, bit));
  }
  return names;
}

// Widens each element to int64_t, because the writer takes integer arrays only in that type; an
// empty vector gives an empty array.
template <class T>
std::vector<int64_t> Integers(const std::vector<T>& values) {
  return {values.begin(), values.end()};
}

// The fields are written in a fixed order, and that order becomes the key order of the JSON.
void AddProperties(JsonObjectWriter& json, const TImageProperties& p) {
  json.AddInteger("FormatVersion", p.FormatVersion);
  json.AddStringArray("Flags", FlagNames(p.Flags));
  json.AddInteger("PixelWidth", p.PixelWidth);
  json.AddInteger("PixelHeight", p.PixelHeight);
  json.AddString("Scheme", NameOf(kPixelSchemeNames, p.Scheme));
  json.AddInteger("SampleBits", p.SampleBits);
  json.AddInteger("SampleCount", p.SampleCount);
  json.AddInteger("PixelBits", p.PixelBits);
  json.AddString("CompressionKind", NameOf(kCompressionKindNames, p.CompressionKind));
  // A gamma that is not finite is written as null by AddNumber.
  json.AddNumber("SourceGamma", p.SourceGamma);
  json.AddBool("IsInterlaced", p.IsInterlaced);
  json.AddInteger("FirstDirectoryOffset", p.FirstDirectoryOffset);
  json.AddInteger("PlaneLayout", p.PlaneLayout);
  json.AddInteger("RowCursor", p.RowCursor);
  json.AddInteger("TileSizeX", p.TileSizeX);
  json.AddInteger("TileSizeY", p.TileSizeY);
  json.AddInteger("LineBytes", p.LineBytes);
  json.AddIntegerArray("StripRows", Integers(p.StripRows));
  json.AddIntegerArray("ChromaSubsampling", Integers(p.ChromaSubsampling));
  json.AddIntegerArray("JpegTableData", Integers(p.JpegTableData));
  json.AddInteger("StripIndex", p.StripIndex);
  json.AddInteger("StripTotal", p.StripTotal);
  json.AddInteger("PredictorKind", p.PredictorKind);
  json.AddBool("IsOverview", p.IsOverview);
  json.AddInteger("RotationCode", p.RotationCode);
  json.AddBool("HasLocalPalette", p.HasLocalPalette);
  json.AddBool("RowsBottomUp", p.RowsBottomUp);
  json.AddInteger("ChannelCount", p.ChannelCount);
  json.AddInteger("PngFilterMethod", p.PngFilterMethod);
}

}  // namespace

std::string DescribeGraphic(const TGraphic& graphic, const std::string& fileName, uint32_t imageCount) {
  // Graphics that are not bitmaps (JPEG images, icons) show the bitmap they render to.
  const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic);
  // rendered is declared in the function scope, not inside the if, because bitmap may point to it
  // until the pixel format and palette are read below.
  TBitmap rendered;
  if (bitmap == nullptr) {
    rendered.Assign(graphic);
    bitmap = &rendered;
  }

  JsonObjectWriter json;
  json.AddString("file", fileName);
  // Width and height come from the graphic itself, while the pixel format and palette come from
  // the bitmap, which may be the rendered one.
  json.AddString("class", graphic.ClassName());
  json.AddInteger("width", graphic.Width());
  json.AddInteger("height", graphic.Height());
  json.AddString("pixelFormat", NameOf(kPixelFormatNames, bitmap->PixelFormat()));
  json.AddInteger("paletteSize", static_cast<int64_t>(bitmap->Palette().size()));
  json.AddInteger("imageCount", imageCount);
  // Only the format library's readers carry TImageProperties; any other graphic gets just the
  // seven general fields.
  if (const auto* reader = dynamic_cast<const TRasterGraphic*>(&graphic)) AddProperties(json, reader->Properties);
  return json.Text();
}

}  // namespace lumra
