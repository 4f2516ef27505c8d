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

// The pixels a picture holds, without a copy where it holds a bitmap (every reader is one, a
// JPEG image keeps one); other graphics render into `rendered`.
const TBitmap& PixelsOf(const TGraphic& picture, TBitmap& rendered) {
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(&picture)) return *bitmap;
  if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&picture)) return jpeg->Bitmap();
  rendered.Assign(picture);
  return rendered;
}

void WriteTarga(TGraphic& picture, TStream& file) {
  TTargaGraphic targa;
  if (auto* bitmap = dynamic_cast<TBitmap*>(&picture)) {
    targa.TakeImage(*bitmap);
  } else {
    targa.Assign(picture);
  }
  targa.SaveToStream(file);
}

void WriteJpeg(const TGraphic& picture, const TJpegOptions& options, TStream& file) {
  TJPEGImage jpeg;
  jpeg.Assign(picture);
  if (options.Quality) jpeg.CompressionQuality = *options.Quality;
  jpeg.ProgressiveEncoding = options.Progressive;
  jpeg.Grayscale = options.Grayscale;
  jpeg.SaveToStream(file);
}

void WritePicture(TGraphic& picture, TOutputKind kind, const TJpegOptions& jpegOptions, TStream& file) {
  switch (kind) {
    case TOutputKind::okBitmap: {
      TBitmap rendered;
      WriteBitmapFile(PixelsOf(picture, rendered), file);
      return;
    }
    case TOutputKind::okTarga: return WriteTarga(picture, file);
    case TOutputKind::okJpeg: return WriteJpeg(picture, jpegOptions, file);
  }
}

}  // namespace

std::optional<TOutputKind> OutputKindOf(const std::string& fileName) {
  const std::string extension = LowerCaseExtension(PictureExtension(fileName));
  if (extension == "bmp") return TOutputKind::okBitmap;
  if (extension == "tga") return TOutputKind::okTarga;
  if (extension == "jpg" || extension == "jpeg") return TOutputKind::okJpeg;
  return std::nullopt;
}

void SavePicture(TGraphic& picture, const std::string& fileName, TOutputKind kind, const TJpegOptions& jpegOptions,
                 TCommitMode commit) {
  // Refused before any writer runs, so that every format says the same and the Targa writer,
  // which writes nothing for an empty bitmap, leaves no empty file behind.
  if (picture.Empty()) throw EInvalidGraphicOperation(kCannotSaveEmpty);
  TAtomicFileStream file(fileName);
  WritePicture(picture, kind, jpegOptions, file);
  file.Commit(commit);
}

}  // namespace lumra
