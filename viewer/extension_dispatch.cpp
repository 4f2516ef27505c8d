#include "viewer/extension_dispatch.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "imaging/readers/autodesk.h"
#include "imaging/readers/cut.h"
#include "imaging/readers/eps.h"
#include "imaging/readers/gif.h"
#include "imaging/readers/pcd.h"
#include "imaging/readers/pcx.h"
#include "imaging/readers/png.h"
#include "imaging/readers/ppm.h"
#include "imaging/readers/psp.h"
#include "imaging/readers/psd.h"
#include "imaging/readers/rla.h"
#include "imaging/readers/sgi.h"
#include "imaging/readers/targa.h"
#include "imaging/readers/tiff.h"

namespace lumra {

namespace {

// Tested top to bottom; the first row that holds wins, so the order decides prefix matches.
const std::array<TReaderRow, 14>& ReaderRows() {
  static const std::array<TReaderRow, 14> rows{{
      {".cel.pic", true, "TAutodeskGraphic", ClassOf<TAutodeskGraphic>()},
      {".cut", false, "TCUTGraphic", ClassOf<TCUTGraphic>()},
      {".eps", false, "TEPSGraphic", ClassOf<TEPSGraphic>()},
      {".gif", false, "TGIFGraphic", ClassOf<TGIFGraphic>()},
      {".pcd", false, "TPCDGraphic", ClassOf<TPCDGraphic>()},
      {".pcx.pcc.scr", true, "TPCXGraphic", ClassOf<TPCXGraphic>()},
      {".png", false, "TPNGGraphic", ClassOf<TPNGGraphic>()},
      {".ppm.pgm.pbm", true, "TPPMGraphic", ClassOf<TPPMGraphic>()},
      {".psd.pdd", true, "TPSDGraphic", ClassOf<TPSDGraphic>()},
      {".psp", false, "TPSPGraphic", ClassOf<TPSPGraphic>()},
      {".rla.rpf", true, "TRLAGraphic", ClassOf<TRLAGraphic>()},
      {".bw.rgb.rgba.sgi", true, "TSGIGraphic", ClassOf<TSGIGraphic>()},
      {".tga.vst.icb.vda.win", true, "TTargaGraphic", ClassOf<TTargaGraphic>()},
      {".tiff", true, "TTIFFGraphic", ClassOf<TTIFFGraphic>()},
  }};
  return rows;
}

bool RowHolds(const TReaderRow& row, const std::string& extension) {
  return row.IsGroup ? ExtensionInGroup(extension, row.Extensions) : extension == row.Extensions;
}

}  // namespace

std::string LowerExtension(const std::string& fileName) {
  const size_t nameStart = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) return {};
  std::string extension = fileName.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool ExtensionInGroup(const std::string& extension, const std::string& group) {
  return !extension.empty() && group.find(extension) != std::string::npos;
}

TImageLoader LoaderForExtension(const std::string& extension) {
  if (extension == ".jpg" || extension == ".jif" || extension == ".jpeg") return ilJpeg;
  if (extension == ".bmp" || extension == ".rle" || extension == ".dib") return ilBitmap;
  return ilReader;
}

const TReaderRow* FindReaderRow(const std::string& extension) {
  for (const TReaderRow& row : ReaderRows())
    if (RowHolds(row, extension)) return &row;
  return nullptr;
}

}  // namespace lumra
