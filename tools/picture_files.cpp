#include "tools/picture_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "imaging/raster_formats.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg_image.h"
#include "platform/streams.h"

namespace lumra {

namespace {

constexpr char kCannotSaveEmpty[] = "Cannot save an empty bitmap.";

bool StartsWith(TStream& stream, std::initializer_list<uint8_t> signature) {
  StreamPositionGuard keep(stream);
  std::array<uint8_t, 8> head{};
  const auto count = static_cast<int64_t>(signature.size());
  return stream.Read(head.data(), count) == count && std::equal(signature.begin(), signature.end(), head.begin());
}

// The platform's bitmap and JPEG classes have no signature test of their own.
bool Recognises(TGraphicClass imageClass, TStream& stream) {
  if (imageClass->CanReadStream != nullptr) return imageClass->CanReadStream(stream);
  if (imageClass == ClassOf<TBitmap>()) return StartsWith(stream, {'B', 'M'});
  if (imageClass == ClassOf<TJPEGImage>()) return StartsWith(stream, {0xFF, 0xD8, 0xFF});
  return false;
}

TGraphicClass ClassByContent(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  for (const auto& entry : FileFormatList().ClassEntries()) {
    if (Recognises(entry->ImageClass, stream)) return entry->ImageClass;
  }
  return nullptr;
}

// Writers take a bitmap; graphics that are not bitmaps render into one first.
void AssignPixels(TGraphic& writer, const TGraphic& graphic) {
  if (dynamic_cast<const TBitmap*>(&graphic) != nullptr) {
    writer.Assign(graphic);
    return;
  }
  TBitmap pixels;
  pixels.Assign(graphic);
  writer.Assign(pixels);
}

std::unique_ptr<TGraphic> MakeWriter(const TGraphic& graphic, TOutputKind kind, const TJpegOptions& jpegOptions) {
  switch (kind) {
    case TOutputKind::okBitmap: {
      auto bitmap = std::make_unique<TBitmap>();
      AssignPixels(*bitmap, graphic);
      return bitmap;
    }
    case TOutputKind::okTarga: {
      auto targa = std::make_unique<TTargaGraphic>();
      AssignPixels(*targa, graphic);
      return targa;
    }
    case TOutputKind::okJpeg: {
      auto jpeg = std::make_unique<TJPEGImage>();
      AssignPixels(*jpeg, graphic);
      if (jpegOptions.Quality) jpeg->CompressionQuality = *jpegOptions.Quality;
      jpeg->ProgressiveEncoding = jpegOptions.Progressive;
      jpeg->Grayscale = jpegOptions.Grayscale;
      return jpeg;
    }
  }
  return nullptr;
}

}  // namespace

std::string ExtensionOf(const std::string& fileName) {
  std::string extension = std::filesystem::path(fileName).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::unique_ptr<TPicture> LoadPicture(const std::string& fileName) {
  auto picture = std::make_unique<TPicture>();
  const TGraphicClass byContent =
      TPicture::FindGraphicClass(ExtensionOf(fileName)) ? nullptr : ClassByContent(fileName);
  if (byContent == nullptr) {
    // Also the unknown case: the loader then reports the extension it does not know.
    picture->LoadFromFile(fileName);
    return picture;
  }
  auto graphic = byContent->Create();
  graphic->LoadFromFile(fileName);
  picture->SetGraphic(std::move(graphic));
  return picture;
}

std::optional<TOutputKind> OutputKindOf(const std::string& fileName) {
  const std::string extension = ExtensionOf(fileName);
  if (extension == "bmp") return TOutputKind::okBitmap;
  if (extension == "tga") return TOutputKind::okTarga;
  if (extension == "jpg" || extension == "jpeg") return TOutputKind::okJpeg;
  return std::nullopt;
}

void SavePicture(const TGraphic& graphic, const std::string& fileName, TOutputKind kind,
                 const TJpegOptions& jpegOptions) {
  // Refused before any writer runs, so that every format says the same and the Targa writer,
  // which writes nothing for an empty bitmap, leaves no empty file behind.
  if (graphic.Empty()) throw EInvalidGraphicOperation(kCannotSaveEmpty);
  const auto writer = MakeWriter(graphic, kind, jpegOptions);
  TAtomicFileStream file(fileName);
  writer->SaveToStream(file);
  file.Commit();
}

}  // namespace lumra
