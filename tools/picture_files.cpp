#include "tools/picture_files.h"

#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg_image.h"
#include "platform/picture.h"
#include "platform/streams.h"

namespace lumra {

namespace {

constexpr char kCannotSaveEmpty[] = "Cannot save an empty bitmap.";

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

std::optional<TOutputKind> OutputKindOf(const std::string& fileName) {
  const std::string extension = LowerCaseExtension(PictureExtension(fileName));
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
