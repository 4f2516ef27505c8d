/*
 * Resolves a file to the graphic class that reads it, then loads or counts its images.
 * ClassForFile tries the registry by extension first and opens the file for the signature tests
 * only when that fails. OpenPicture and the one-argument PictureImageCount raise for unknown files
 * through KnownClassForFile, while OpenPictureAs and the two-argument PictureImageCount raise for
 * an unregistered extension themselves. LoadWith checks a later index against one-image formats
 * before it creates and loads a fresh instance, so each load gets its own graphic.
 */
#include "imaging/open_picture.h"

#include <algorithm>
#include <cctype>

#include "imaging/raster_errors.h"
#include "imaging/raster_formats.h"
#include "imaging/raster_strings.h"
#include "platform/picture.h"

namespace lumra {

namespace {

// Counts with a throwaway instance of the class.
uint32_t ImageCountWith(TGraphicClass imageClass, const std::string& fileName) {
  std::unique_ptr<TGraphic> graphic = imageClass->Create();
  auto* reader = dynamic_cast<TRasterGraphic*>(graphic.get());
  // A class that is not a raster reader counts as one image, and the file is not opened for it.
  if (reader == nullptr) return 1;
  // The file is opened for reading only, and others may read it while it is counted.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return reader->ImageCount(stream);
}

// Formats of one image have no index to honour: asking them for a later image must fail
// rather than show the first one. Readers of several images raise their own error.
void CheckSingleImageIndex(TGraphicClass imageClass, const std::string& fileName, uint32_t imageIndex) {
  // Index 0 always passes, and only a later index makes the file be counted. Only a count of
  // exactly 1 raises here; a count of 0 or several is left to the reader. The message numbers
  // images from 1, so index 2 of a one-image file names image 3.
  if (imageIndex == 0 || ImageCountWith(imageClass, fileName) != 1) return;
  std::string word = PictureExtension(fileName);
  // The extension is upper-cased for the message: "png" becomes "PNG".
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
  RaiseGraphicErrorFmt(gesNoSuchImage, {word, std::to_string(imageIndex + 1)});
}

std::unique_ptr<TGraphic> LoadWith(TGraphicClass imageClass, const std::string& fileName, uint32_t imageIndex,
                                   const TProgressEvent& onProgress = {}) {
  // The check comes before the graphic is created, so a one-image format never loads for an index
  // it cannot honour.
  CheckSingleImageIndex(imageClass, fileName, imageIndex);
  std::unique_ptr<TGraphic> graphic = imageClass->Create();
  graphic->OnProgress = onProgress;
  // Only raster readers take an index; other graphics load their single image.
  if (auto* reader = dynamic_cast<TRasterGraphic*>(graphic.get())) reader->ImageIndex = imageIndex;
  graphic->LoadFromFile(fileName);
  return graphic;
}

TGraphicClass KnownClassForFile(const std::string& fileName) {
  const TGraphicClass imageClass = ClassForFile(fileName);
  // The error names the file's own extension, even though the content test also failed.
  if (imageClass == nullptr) RaiseUnknownExtension(PictureExtension(fileName));
  return imageClass;
}

}  // namespace

TGraphicClass ClassForExtension(const std::string& extension) {
  const TFileFormatList& registry = FileFormatList();
  const int index = registry.IndexOfExt(extension);
  // IndexOfExt indexes the extension entries, and each of them points to the class entry that
  // holds the class.
  return index < 0 ? nullptr : registry.ExtensionEntries()[static_cast<size_t>(index)]->ClassEntry->ImageClass;
}

TGraphicClass ClassForContent(TStream& stream) {
  for (const auto& entry : FileFormatList().ClassEntries()) {
    const TGraphicClass imageClass = entry->ImageClass;
    // Classes without a signature test are skipped. The first one in registry order whose test
    // accepts wins, so registration order settles formats whose signatures overlap.
    if (imageClass->CanReadStream != nullptr && imageClass->CanReadStream(stream)) return imageClass;
  }
  return nullptr;
}

TGraphicClass ClassForFile(const std::string& fileName) {
  // The extension wins over the content: a file whose extension is registered is not opened here.
  if (const TGraphicClass byExtension = ClassForExtension(PictureExtension(fileName))) return byExtension;
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return ClassForContent(stream);
}

std::unique_ptr<TGraphic> OpenPicture(const std::string& fileName, uint32_t imageIndex) {
  return LoadWith(KnownClassForFile(fileName), fileName, imageIndex);
}

std::unique_ptr<TGraphic> OpenPictureAs(const std::string& fileName, const std::string& extension,
                                        uint32_t imageIndex, const TProgressEvent& onProgress) {
  const TGraphicClass imageClass = ClassForExtension(extension);
  if (imageClass == nullptr) RaiseUnknownExtension(extension);
  return LoadWith(imageClass, fileName, imageIndex, onProgress);
}

uint32_t PictureImageCount(const std::string& fileName, const std::string& extension) {
  const TGraphicClass imageClass = ClassForExtension(extension);
  if (imageClass == nullptr) RaiseUnknownExtension(extension);
  return ImageCountWith(imageClass, fileName);
}

uint32_t PictureImageCount(const std::string& fileName) { return ImageCountWith(KnownClassForFile(fileName), fileName); }

}  // namespace lumra
