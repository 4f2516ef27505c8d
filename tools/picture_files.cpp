#include "tools/picture_files.h"

#include <exception>

#include "imaging/open_picture.h"
#include "imaging/raster_formats.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/bitmap_scale.h"
#include "platform/exceptions.h"
#include "platform/jpeg_image.h"
#include "platform/picture.h"
#include "platform/png_file.h"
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

// RGBA only where the picture has real alpha, so an opaque picture stays a plain RGB file.
void WritePng(const TGraphic& picture, TStream& file) {
  TBitmap rendered;
  const TBitmap& pixels = PixelsOf(picture, rendered);
  WritePngFile(pixels, file, AlphaModeOf(pixels) == amAlpha ? TPngChannels::RGBA : TPngChannels::RGB);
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
    case TOutputKind::okPng: return WritePng(picture, file);
  }
}

// The first extension the registry holds for the class.
std::string ExtensionOfClass(TGraphicClass imageClass) {
  for (const auto& entry : FileFormatList().ExtensionEntries()) {
    if (entry->ClassEntry->ImageClass == imageClass) return entry->FileExt;
  }
  return {};
}

// The class whose signature test accepts the file; null when none does or the file cannot be opened.
TGraphicClass ClassForFileContent(const std::string& fileName) {
  try {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    return ClassForContent(stream);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

std::optional<TOutputKind> OutputKindNamed(const std::string& name) {
  if (name == "bmp") return TOutputKind::okBitmap;
  if (name == "tga") return TOutputKind::okTarga;
  if (name == "jpg" || name == "jpeg") return TOutputKind::okJpeg;
  if (name == "png") return TOutputKind::okPng;
  return std::nullopt;
}

std::optional<TOutputKind> OutputKindOf(const std::string& fileName) {
  return OutputKindNamed(LowerCaseExtension(PictureExtension(fileName)));
}

std::string OutputExtension(TOutputKind kind) {
  switch (kind) {
    case TOutputKind::okBitmap: return "bmp";
    case TOutputKind::okTarga: return "tga";
    case TOutputKind::okJpeg: return "jpg";
    case TOutputKind::okPng: return "png";
  }
  return {};
}

TOpenedPicture OpenPictureTryingContent(const std::string& fileName, uint32_t imageIndex) {
  try {
    return {OpenPicture(fileName, imageIndex), std::nullopt};
  } catch (const std::exception& refusal) {
    const std::string extension = PictureExtension(fileName);
    const TGraphicClass byExtension = ClassForExtension(extension);
    // Without a reader for the extension OpenPicture has asked the content already.
    if (byExtension == nullptr) throw;
    const TGraphicClass byContent = ClassForFileContent(fileName);
    if (byContent == nullptr || byContent == byExtension) throw;
    const std::string readAs = ExtensionOfClass(byContent);
    try {
      return {OpenPictureAs(fileName, readAs, imageIndex), TOpenedPicture::TMisnamed{refusal.what(), extension, readAs}};
    } catch (const std::exception&) {
    }
    throw;
  }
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
