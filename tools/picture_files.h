// Reading any picture the format library knows, and writing the formats lumra-convert writes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphic.h"
#include "platform/picture.h"

namespace lumra {

// The file name's extension without the dot, lower-cased ("" when there is none).
std::string ExtensionOf(const std::string& fileName);

// Loads through the picture loader, which picks the class registered for the extension.
// A file whose extension is not registered is recognised by its content instead: the
// registered classes' signature tests in registration order, the bitmap by "BM" and the
// JPEG image by FF D8 FF. Failures raise the reader's exception.
std::unique_ptr<TPicture> LoadPicture(const std::string& fileName);

enum class TOutputKind { okBitmap, okTarga, okJpeg };

// The output format for a file name (.bmp, .tga, .jpg, .jpeg), none for other extensions.
std::optional<TOutputKind> OutputKindOf(const std::string& fileName);

struct TJpegOptions {
  std::optional<int> Quality;  // 1..100; the JPEG image's default when absent
  bool Progressive = false;
  bool Grayscale = false;
};

// Writes the graphic atomically: the file appears whole or not at all, and an existing file
// stays as it was when writing fails. An empty graphic raises EInvalidGraphicOperation
// "Cannot save an empty bitmap." whatever the format, and no file is touched.
void SavePicture(const TGraphic& graphic, const std::string& fileName, TOutputKind kind,
                 const TJpegOptions& jpegOptions);

}  // namespace lumra
