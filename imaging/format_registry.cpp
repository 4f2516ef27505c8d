/*
 * Keeps the program's table of picture file extensions and the graphic classes that load them, and
 * passes each change on to the TPicture loader's registration. Each extension entry points to a
 * class entry whose UseCount is the number of extensions pointing at it. A class entry is dropped
 * when its count falls to zero. It is unregistered from the loader when removing an extension
 * empties it, when the class is removed as a whole, or when the list is cleared.
 * StartFormatLibrary fills a lazily created process-wide list from a constant table and refuses
 * duplicate extensions. StopFormatLibrary removes classes in a fixed order and then destroys the
 * list, whose destructor unregisters whatever is left.
 */
#include <algorithm>
#include <cstddef>

#include "imaging/raster_formats.h"
#include "imaging/raster_strings.h"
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
#if LUMRA_HAVE_AVIF
#include "imaging/readers/avif.h"
#endif
#if LUMRA_HAVE_HEIF
#include "imaging/readers/heif.h"
#endif
#if LUMRA_HAVE_JXL
#include "imaging/readers/jxl.h"
#endif
#if LUMRA_HAVE_WEBP
#include "imaging/readers/webp.h"
#endif
#include "platform/bitmap.h"
#include "platform/icon.h"
#include "platform/jpeg_image.h"
#include "platform/metafile.h"
#include "platform/picture.h"

namespace lumra {

// ---- TFileFormatList ----

TFileFormatList::TFileFormatList() = default;

TFileFormatList::~TFileFormatList() { RemoveAll(); }

void TFileFormatList::RemoveAll() {
  // Unregisters each class once, whatever its UseCount. Clearing classes_ frees the entries that
  // extensions_ points into, so both vectors are cleared together.
  for (const auto& entry : classes_) TPicture::UnregisterGraphicClass(entry->ImageClass);
  extensions_.clear();
  classes_.clear();
}

int TFileFormatList::IndexOfExt(const std::string& fileExt) const {
  if (fileExt.empty()) return -1;
  // Extensions are compared after LowerCaseExtension, so "TIF" finds the "tif" entry. The search
  // is linear over every registered extension.
  const std::string wanted = LowerCaseExtension(fileExt);
  for (size_t i = 0; i < extensions_.size(); ++i) {
    if (LowerCaseExtension(extensions_[i]->FileExt) == wanted) return static_cast<int>(i);
  }
  return -1;
}

int TFileFormatList::IndexOfClass(TGraphicClass imageClass) const {
  for (size_t i = 0; i < classes_.size(); ++i) {
    if (classes_[i]->ImageClass == imageClass) return static_cast<int>(i);
  }
  return -1;
}

TFileFormatList::TClassEntry* TFileFormatList::UseClass(TGraphicClass imageClass, const std::string& classText) {
  const int index = IndexOfClass(imageClass);
  TClassEntry* entry = nullptr;
  if (index >= 0) {
    entry = classes_[static_cast<size_t>(index)].get();
  } else {
    // A new class starts with no text and a count of 0; the lines below set the text and take the
    // first use.
    classes_.push_back(std::make_unique<TClassEntry>(TClassEntry{imageClass, "", 0}));
    entry = classes_.back().get();
  }
  // An empty classText keeps the text set by an earlier row. This is how "jpg", with no class
  // text, leaves the text given by "jfif" in place.
  if (!classText.empty()) entry->ClassText = classText;
  ++entry->UseCount;
  return entry;
}

void TFileFormatList::ReleaseClass(TClassEntry* entry, bool unregister) {
  // Returns while other extensions still use the class. When the count reaches zero the entry is
  // freed, so the caller's pointer must not be used afterwards.
  if (--entry->UseCount > 0) return;
  if (unregister) TPicture::UnregisterGraphicClass(entry->ImageClass);
  std::erase_if(classes_, [entry](const auto& candidate) { return candidate.get() == entry; });
}

void TFileFormatList::AddFormat(const std::string& fileExt, const std::string& classText, const std::string& extText,
                                TFormatKinds kinds, bool allowReplace, TGraphicClass imageClass) {
  if (fileExt.empty()) return;
  const int index = IndexOfExt(fileExt);
  TExtensionEntry* entry = nullptr;
  if (index < 0) {
    extensions_.push_back(std::make_unique<TExtensionEntry>(TExtensionEntry{fileExt, extText, kinds, nullptr}));
    entry = extensions_.back().get();
    entry->ClassEntry = UseClass(imageClass, classText);
  } else {
    // Registering an extension that already exists raises a registration error naming the
    // extension unless replacing is allowed.
    if (!allowReplace) RaiseGraphicErrorFmt(gesRegistration, {fileExt});
    entry = extensions_[static_cast<size_t>(index)].get();
    // Re-adding an extension with its current class changes nothing in the list and takes no extra
    // use, but the extension is still registered with the loader again below.
    if (entry->ClassEntry->ImageClass != imageClass) {
      // The entry keeps its own description and kinds; only the class changes.
      TClassEntry* previous = entry->ClassEntry;
      entry->ClassEntry = UseClass(imageClass, classText);
      // The new class is taken before the old one is released. The old class entry is only dropped
      // from the list here and is not unregistered from the loader.
      ReleaseClass(previous, false);
    }
  }
  // The extension's own text wins over the class text. "emf" is shown as gesEnhancedMetaFiles,
  // while "bmp", with empty ExtText, falls back to gesBitmaps.
  const std::string& description = entry->ExtText.empty() ? entry->ClassEntry->ClassText : entry->ExtText;
  TPicture::RegisterFileFormat(fileExt, description, imageClass);
}

void TFileFormatList::RemoveFormat(const std::string& fileExt, TGraphicClass imageClass) {
  if (fileExt.empty()) {
    RemoveClass(imageClass);
    return;
  }
  // With an extension given, the entry is found by extension alone, and imageClass is not
  // compared.
  const int index = IndexOfExt(fileExt);
  if (index < 0) return;
  const auto position = extensions_.begin() + index;
  // The picture loader keeps the extension itself while its class stays registered.
  ReleaseClass((*position)->ClassEntry, true);
  extensions_.erase(position);
}

// Drops every extension of the class, then the class; a class that is not registered is left
// alone.
void TFileFormatList::RemoveClass(TGraphicClass imageClass) {
  const int index = IndexOfClass(imageClass);
  if (index < 0) return;
  TClassEntry* entry = classes_[static_cast<size_t>(index)].get();
  // Walks backwards so that erasing does not shift entries still to be visited. The walk stops
  // once the count shows that every extension of the class is gone.
  for (auto i = extensions_.size(); i-- > 0 && entry->UseCount > 0;) {
    if (extensions_[i]->ClassEntry != entry) continue;
    extensions_.erase(extensions_.begin() + static_cast<std::ptrdiff_t>(i));
    --entry->UseCount;
  }
  TPicture::UnregisterGraphicClass(imageClass);
  // index is still valid because only extensions_ changed since it was found.
  classes_.erase(classes_.begin() + index);
}

// ---- The program's registry ----

namespace {

struct FormatRow {
  const char* FileExt;
  const char* ClassText;
  const char* ExtText;
  TFormatKinds Kinds;
  // Called when the row is registered, to get the class it maps to.
  TGraphicClass (*ImageClass)();
};

// Kind sets shared by most rows.
constexpr TFormatKinds kRaster{fkRaster};
constexpr TFormatKinds kVector{fkVector};
constexpr TFormatKinds kRasterLayered{fkRaster, fkLayered};
constexpr TFormatKinds kRasterMultiImage{fkRaster, fkMultiImage};

// The registrations at start, in their order; later readers add their rows where they belong:
// the TIFF rows (tiff, tif, fax) right after the Targa rows, then eps, pcx/pcc/scr, rpf/rla,
// sgi/rgba/rgb/bw, psd/pdd, ppm/pgm/pbm, cel/pic, pcd, gif, cut, psp and png.
const FormatRow kStartRows[] = {
    {"bmp", gesBitmaps, "", kRaster, &ClassOf<TBitmap>},
    {"ico", gesIcons, "", kRaster, &ClassOf<TIcon>},
    {"wmf", gesMetaFiles, "", kVector, &ClassOf<TMetafile>},
    {"emf", gesMetaFiles, gesEnhancedMetaFiles, kVector, &ClassOf<TMetafile>},
    {"jfif", gesJPGImages, gesJFIFImages, kRaster, &ClassOf<TJPEGImage>},
    {"jpg", "", gesJPGImages, kRaster, &ClassOf<TJPEGImage>},
    {"jpe", "", gesJPEImages, kRaster, &ClassOf<TJPEGImage>},
    {"jpeg", "", gesJPEGImages, kRaster, &ClassOf<TJPEGImage>},
    {"rle", gesBitmaps, gesRLEBitmaps, kRaster, &ClassOf<TBitmap>},
    {"dib", "", gesDIBs, kRaster, &ClassOf<TBitmap>},
    {"win", gesTruevision, "", kRaster, &ClassOf<TTargaGraphic>},
    {"vst", "", "", kRaster, &ClassOf<TTargaGraphic>},
    {"vda", "", "", kRaster, &ClassOf<TTargaGraphic>},
    {"tga", "", "", kRaster, &ClassOf<TTargaGraphic>},
    {"icb", "", "", kRaster, &ClassOf<TTargaGraphic>},
    {"tiff", gesTIFF, gesMacTIFF, kRasterMultiImage, &ClassOf<TTIFFGraphic>},
    {"tif", "", gesPCTIF, kRasterMultiImage, &ClassOf<TTIFFGraphic>},
    {"fax", "", gesGFIFax, kRasterMultiImage, &ClassOf<TTIFFGraphic>},
    {"eps", gesEPS, "", kRaster, &ClassOf<TEPSGraphic>},
    {"pcx", gesPCX, "", kRaster, &ClassOf<TPCXGraphic>},
    {"pcc", "", "", kRaster, &ClassOf<TPCXGraphic>},
    {"scr", "", gesDCX, kRaster, &ClassOf<TPCXGraphic>},
    {"rpf", gesRLA, "", kRaster, &ClassOf<TRLAGraphic>},
    {"rla", "", "", kRaster, &ClassOf<TRLAGraphic>},
    {"sgi", gesSGI, gesSGITrueColor, kRaster, &ClassOf<TSGIGraphic>},
    {"rgba", "", gesSGITrueColorAlpha, kRaster, &ClassOf<TSGIGraphic>},
    {"rgb", "", gesSGITrueColor, kRaster, &ClassOf<TSGIGraphic>},
    {"bw", "", gesSGIMono, kRaster, &ClassOf<TSGIGraphic>},
    {"psd", gesPhotoshop, "", kRasterLayered, &ClassOf<TPSDGraphic>},
    {"pdd", "", "", kRasterLayered, &ClassOf<TPSDGraphic>},
    {"ppm", gesPortable, gesPortablePixel, kRaster, &ClassOf<TPPMGraphic>},
    {"pgm", "", gesPortableGray, kRaster, &ClassOf<TPPMGraphic>},
    {"pbm", "", gesPortableMono, kRaster, &ClassOf<TPPMGraphic>},
    {"cel", gesAutodesk, "", kRaster, &ClassOf<TAutodeskGraphic>},
    {"pic", gesAutodesk, "", kRaster, &ClassOf<TAutodeskGraphic>},
    {"pcd", gesKodakPhotoCD, "", kRaster, &ClassOf<TPCDGraphic>},
    {"gif", gesCompuserve, "", TFormatKinds{fkRaster, fkMultiImage, fkAnimated}, &ClassOf<TGIFGraphic>},
    {"cut", gesHalo, "", kRaster, &ClassOf<TCUTGraphic>},
    {"psp", gesPaintShopPro, "", TFormatKinds{fkRaster, fkVector}, &ClassOf<TPSPGraphic>},
    {"png", gesPortableNetworkGraphic, "", kRaster, &ClassOf<TPNGGraphic>},
#if LUMRA_HAVE_WEBP
    {"webp", gesWebP, "", TFormatKinds{fkRaster, fkMultiImage, fkAnimated}, &ClassOf<TWebPGraphic>},
#endif
#if LUMRA_HAVE_HEIF
    {"heif", gesHEIF, "", kRasterMultiImage, &ClassOf<THEIFGraphic>},
    {"heic", "", gesHEIC, kRasterMultiImage, &ClassOf<THEIFGraphic>},
    {"hif", "", "", kRasterMultiImage, &ClassOf<THEIFGraphic>},
#endif
#if LUMRA_HAVE_JXL
    {"jxl", gesJPEGXL, "", TFormatKinds{fkRaster, fkMultiImage, fkAnimated}, &ClassOf<TJXLGraphic>},
#endif
#if LUMRA_HAVE_AVIF
    {"avif", gesAVIF, "", TFormatKinds{fkRaster, fkMultiImage, fkAnimated}, &ClassOf<TAVIFGraphic>},
#endif
};

// Shut-down order of the readers' classes: TPSPGraphic, TPSDGraphic, then Targa, then
// TTIFFGraphic, TSGIGraphic, TPCXGraphic, TAutodeskGraphic, TPCDGraphic, TPPMGraphic,
// TCUTGraphic, TGIFGraphic, TRLAGraphic; later readers join this list at their place.
TGraphicClass (*const kStopClasses[])() = {
    &ClassOf<TPSPGraphic>,
    &ClassOf<TPSDGraphic>,
    &ClassOf<TTargaGraphic>,
    &ClassOf<TTIFFGraphic>,
    &ClassOf<TSGIGraphic>,
    &ClassOf<TPCXGraphic>,
    &ClassOf<TAutodeskGraphic>,
    &ClassOf<TPCDGraphic>,
    &ClassOf<TPPMGraphic>,
    &ClassOf<TCUTGraphic>,
    &ClassOf<TGIFGraphic>,
    &ClassOf<TRLAGraphic>,
#if LUMRA_HAVE_WEBP
    &ClassOf<TWebPGraphic>,
#endif
#if LUMRA_HAVE_HEIF
    &ClassOf<THEIFGraphic>,
#endif
#if LUMRA_HAVE_JXL
    &ClassOf<TJXLGraphic>,
#endif
#if LUMRA_HAVE_AVIF
    &ClassOf<TAVIFGraphic>,
#endif
};
// After the platform bitmap's "rle" and "dib": TPNGGraphic (in StopFormatLibrary).

std::unique_ptr<TFileFormatList>& Instance() {
  // The list unregisters its classes from the picture loader when it goes, also at exit:
  // the loader's table must be made first so that it is destroyed after the list.
  static const bool pictureTableReady = (TPicture::RegisteredFormats(), true);
  static std::unique_ptr<TFileFormatList> list;
  (void)pictureTableReady;
  return list;
}

bool started = false;

}  // namespace

// Creates the list on first use, and again after StopFormatLibrary has destroyed it.
TFileFormatList& FileFormatList() {
  auto& list = Instance();
  if (!list) list = std::make_unique<TFileFormatList>();
  return *list;
}

void StartFormatLibrary() {
  // A second start would re-add every row, and with replacing refused, the first duplicate would
  // raise.
  if (started) return;
  TFileFormatList& list = FileFormatList();
  // Rows go in table order. A row with no ExtText takes its description from its class text, so it
  // must follow a row that sets that text: "tga" is described by gesTruevision from "win".
  for (const FormatRow& row : kStartRows) {
    list.AddFormat(row.FileExt, row.ClassText, row.ExtText, row.Kinds, false, row.ImageClass());
  }
  started = true;
}

void StopFormatLibrary() {
  auto& list = Instance();
  // Cleared first, so that a later StartFormatLibrary registers the table again into a new list.
  started = false;
  if (!list) return;
  // An empty extension makes RemoveFormat drop the whole class with all its extensions.
  for (const auto imageClass : kStopClasses) list->RemoveFormat("", imageClass());
  // TBitmap is used by "bmp", "rle" and "dib". Removing the last two takes its count from 3 to 1,
  // so TBitmap stays registered for "bmp" until the list is destroyed.
  list->RemoveFormat("rle", ClassOf<TBitmap>());
  list->RemoveFormat("dib", ClassOf<TBitmap>());
  list->RemoveFormat("", ClassOf<TPNGGraphic>());
  list.reset();  // its destructor unregisters the classes still registered
}

}  // namespace lumra
