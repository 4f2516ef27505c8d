/*
 * Maps picture file extensions to graphic classes through one process-wide table, which starts
 * with the platform's own formats, and loads a file into a new graphic of the class found there.
 * Registering appends an entry, unregistering removes every entry for a class, and lookup searches
 * from the newest entry backwards on lower-cased extensions, so a later registration hides an
 * earlier one for the same extension. TPicture owns at most one graphic, and a load replaces it
 * only after the new graphic has read the whole file.
 */
#include "platform/picture.h"

#include <algorithm>
#include <cctype>

#include "platform/exceptions.h"
#include "platform/icon.h"
#include "platform/jpeg_image.h"
#include "platform/metafile.h"

namespace lumra {

namespace {

constexpr char kUnknownExtension[] = "Unknown picture file extension (.%s)";

// What the platform itself can load, present before anything else registers.
std::vector<TPictureFormat> PlatformFormats() {
  return {
      {"bmp", "Bitmaps", ClassOf<TBitmap>()},
      {"ico", "Icons", ClassOf<TIcon>()},
      {"emf", "Enhanced Metafiles", ClassOf<TMetafile>()},
      {"wmf", "Metafiles", ClassOf<TMetafile>()},
      {"jpg", "JPEG Image File", ClassOf<TJPEGImage>()},
      {"jpeg", "JPEG Image File", ClassOf<TJPEGImage>()},
  };
}

// The process-wide table, oldest registration first.
std::vector<TPictureFormat>& FileFormats() {
  // A function-local static is built on the first call, so the table already holds the platform
  // formats whenever the first registration or lookup happens.
  static std::vector<TPictureFormat> formats = PlatformFormats();
  return formats;
}

}  // namespace

std::string FileExtension(const std::string& fileName) {
  const size_t nameStart = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  // Only '/' separates folders, and a dot before it belongs to a folder: "a.b/c" gives an empty
  // result, while "pic.JPG" gives ".JPG".
  if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart)) return {};
  return fileName.substr(dot);
}

std::string PictureExtension(const std::string& fileName) {
  const std::string extension = FileExtension(fileName);
  // Drops the leading dot, so ".JPG" becomes "JPG"; a name ending in a dot gives an empty
  // extension, just as a name with no dot does.
  return extension.empty() ? extension : extension.substr(1);
}

std::string LowerCaseExtension(std::string extension) {
  // Each char goes through unsigned char first, because std::tolower is undefined for negative
  // values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

void RaiseUnknownExtension(const std::string& extension) {
  throw EInvalidGraphic(Format(kUnknownExtension, {extension}));
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }

int TPicture::Width() const { return graphic_ ? graphic_->Width() : 0; }

int TPicture::Height() const { return graphic_ ? graphic_->Height() : 0; }

void TPicture::LoadFromFile(const std::string& fileName) {
  const std::string extension = PictureExtension(fileName);
  const TGraphicClass graphicClass = FindGraphicClass(extension);
  // An empty extension also ends here, because FindGraphicClass returns null for it, and the raise
  // never returns, so Create is never called on null.
  if (graphicClass == nullptr) RaiseUnknownExtension(extension);
  // Loaded aside first: a failed load leaves the picture as it was.
  std::unique_ptr<TGraphic> graphic = graphicClass->Create();
  // The handler is handed over before loading, so the picture's listeners get progress from the
  // load itself.
  graphic->OnProgress = OnProgress;
  graphic->LoadFromFile(fileName);
  // This line is reached only if LoadFromFile did not throw, so a failed load leaves the old
  // graphic in place.
  graphic_ = std::move(graphic);
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  TGraphicClass graphicClass) {
  FileFormats().push_back({extension, description, graphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass graphicClass) {
  // The platform's own entries are removed too when they name this class.
  std::erase_if(FileFormats(), [&](const TPictureFormat& format) { return format.GraphicClass == graphicClass; });
}

TGraphicClass TPicture::FindGraphicClass(const std::string& extension) {
  if (extension.empty()) return nullptr;
  const std::string wanted = LowerCaseExtension(extension);
  const auto& formats = FileFormats();
  // The search runs newest first: registering "JPG" for another class after the platform's "jpg"
  // makes "jpg" find the new class.
  const auto latest = std::find_if(formats.rbegin(), formats.rend(), [&](const TPictureFormat& format) {
    return LowerCaseExtension(format.Extension) == wanted;
  });
  return latest == formats.rend() ? nullptr : latest->GraphicClass;
}

std::vector<TPictureFormat> TPicture::RegisteredFormats() { return FileFormats(); }

// Every registration made since the start is dropped, including those added by other code.
void TPicture::ResetFileFormats() { FileFormats() = PlatformFormats(); }

}  // namespace lumra
