/*
 * Maps a file's extension to the loader that opens it. JPEG and bitmap extensions get their own
 * loaders, and every other extension goes to the reader loader. The reader loader's table names
 * the registry entry that reads each extension. A lookup walks the rows in order and stops at the
 * first that holds: group rows match by substring, single rows only exactly.
 */
#include "viewer/extension_dispatch.h"

#include "platform/picture.h"

namespace lumra {

namespace {

// Tested top to bottom; the first row that holds wins, so the order decides prefix matches.
constexpr TReaderRow kReaderRows[] = {
    {".cel.pic", true, "cel"},
    {".cut", false, "cut"},
    {".eps", false, "eps"},
    {".gif", false, "gif"},
    {".pcd", false, "pcd"},
    {".pcx.pcc.scr", true, "pcx"},
    {".png", false, "png"},
    {".ppm.pgm.pbm", true, "ppm"},
    {".psd.pdd", true, "psd"},
    {".psp", false, "psp"},
    {".rla.rpf", true, "rla"},
    {".bw.rgb.rgba.sgi", true, "sgi"},
    {".tga.vst.icb.vda.win", true, "tga"},
    {".tiff", true, "tiff"},
#if LUMRA_HAVE_WEBP
    {".webp", false, "webp"},
#endif
#if LUMRA_HAVE_AVIF
    {".avif", false, "avif"},
#endif
#if LUMRA_HAVE_HEIF
    {".heic.heif.hif", true, "heic"},
#endif
#if LUMRA_HAVE_JXL
    {".jxl", false, "jxl"},
#endif
};

bool RowHolds(const TReaderRow& row, const std::string& extension) {
  // A group row matches any piece of its text, so ".pc" holds for the ".pcx.pcc.scr" row though it
  // is no member; the earlier single ".pcd" row does not take it, as that needs an exact match.
  return row.IsGroup ? ExtensionInGroup(extension, row.Extensions) : extension == row.Extensions;
}

}  // namespace

std::string LowerExtension(const std::string& fileName) { return LowerCaseExtension(FileExtension(fileName)); }

bool ExtensionInGroup(const std::string& extension, const std::string& group) {
  return !extension.empty() && group.find(extension) != std::string::npos;
}

TImageLoader LoaderForExtension(const std::string& extension) {
  // Anything else, the empty extension included, goes to the reader loader, where FindReaderRow
  // may still find no row.
  if (extension == ".jpg" || extension == ".jif" || extension == ".jpeg") return ilJpeg;
  if (extension == ".bmp" || extension == ".rle" || extension == ".dib") return ilBitmap;
  return ilReader;
}

std::span<const TReaderRow> ReaderRows() { return kReaderRows; }

const TReaderRow* FindReaderRow(const std::string& extension) {
  for (const TReaderRow& row : kReaderRows)
    if (RowHolds(row, extension)) return &row;
  return nullptr;
}

}  // namespace lumra
