// Writing the formats lumra-convert writes; pictures are read with the library's opener
// (imaging/open_picture.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphic.h"

namespace lumra {

enum class TOutputKind { okBitmap, okTarga, okJpeg, okPng };

// The output format for a file name (.bmp, .tga, .jpg, .jpeg, .png), none for other extensions.
std::optional<TOutputKind> OutputKindOf(const std::string& fileName);
// The same for a format's name as the user writes it: bmp, tga, jpg, jpeg or png.
std::optional<TOutputKind> OutputKindNamed(const std::string& name);
// The extension a file of that format is given, without the dot: bmp, tga, jpg, png.
std::string OutputExtension(TOutputKind kind);

struct TOpenedPicture {
  std::unique_ptr<TGraphic> Picture;
  // Set when the reader for the file's extension refused it and another format's signature
  // test recognised it: what that reader said, and the extensions of both formats.
  struct TMisnamed {
    std::string Refusal;
    std::string NamedAs;
    std::string ReadAs;
  };
  std::optional<TMisnamed> Misnamed;
};

// Opens the file as OpenPicture does; when the reader for its extension refuses it, the
// registered signature tests get a chance, so a PNG file named .pbm still opens. When none
// recognises it, or only the refusing reader does, or the one that does fails too, the
// first reader's exception is raised.
TOpenedPicture OpenPictureTryingContent(const std::string& fileName, uint32_t imageIndex);

struct TJpegOptions {
  std::optional<int> Quality;  // 1..100; the JPEG image's default when absent
  bool Progressive = false;
  bool Grayscale = false;
};

// Writes the picture atomically: the file appears whole or not at all, and an existing file
// stays as it was when writing fails. The writers take the picture's own pixels: a bitmap
// picture (every reader) is written as it is, or moves its pixels into the Targa writer and
// is empty afterwards. An empty picture raises EInvalidGraphicOperation
// "Cannot save an empty bitmap." whatever the format, and no file is touched.
// `commit` says whether the file is flushed to disk before it takes its name.
void SavePicture(TGraphic& picture, const std::string& fileName, TOutputKind kind, const TJpegOptions& jpegOptions,
                 TCommitMode commit = cmFlushToDisk);

}  // namespace lumra
