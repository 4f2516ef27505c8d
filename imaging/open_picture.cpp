#include "imaging/open_picture.h"

#include "imaging/raster_formats.h"
#include "platform/picture.h"

namespace lumra {

namespace {

std::unique_ptr<TGraphic> LoadWith(TGraphicClass imageClass, const std::string& fileName, uint32_t imageIndex = 0) {
  std::unique_ptr<TGraphic> graphic = imageClass->Create();
  if (auto* reader = dynamic_cast<TRasterGraphic*>(graphic.get())) reader->ImageIndex = imageIndex;
  graphic->LoadFromFile(fileName);
  return graphic;
}

}  // namespace

TGraphicClass ClassForExtension(const std::string& extension) {
  const TFileFormatList& registry = FileFormatList();
  const int index = registry.IndexOfExt(extension);
  return index < 0 ? nullptr : registry.ExtensionEntries()[static_cast<size_t>(index)]->ClassEntry->ImageClass;
}

TGraphicClass ClassForContent(TStream& stream) {
  for (const auto& entry : FileFormatList().ClassEntries()) {
    const TGraphicClass imageClass = entry->ImageClass;
    if (imageClass->CanReadStream != nullptr && imageClass->CanReadStream(stream)) return imageClass;
  }
  return nullptr;
}

TGraphicClass ClassForFile(const std::string& fileName) {
  if (const TGraphicClass byExtension = ClassForExtension(PictureExtension(fileName))) return byExtension;
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return ClassForContent(stream);
}

std::unique_ptr<TGraphic> OpenPicture(const std::string& fileName) {
  const TGraphicClass imageClass = ClassForFile(fileName);
  if (imageClass == nullptr) RaiseUnknownExtension(PictureExtension(fileName));
  return LoadWith(imageClass, fileName);
}

std::unique_ptr<TGraphic> OpenPictureAs(const std::string& fileName, const std::string& extension,
                                        uint32_t imageIndex) {
  const TGraphicClass imageClass = ClassForExtension(extension);
  if (imageClass == nullptr) RaiseUnknownExtension(extension);
  return LoadWith(imageClass, fileName, imageIndex);
}

uint32_t PictureImageCount(const std::string& fileName, const std::string& extension) {
  const TGraphicClass imageClass = ClassForExtension(extension);
  if (imageClass == nullptr) RaiseUnknownExtension(extension);
  std::unique_ptr<TGraphic> graphic = imageClass->Create();
  auto* reader = dynamic_cast<TRasterGraphic*>(graphic.get());
  if (reader == nullptr) return 1;
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return reader->ImageCount(stream);
}

}  // namespace lumra
