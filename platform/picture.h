// The picture loader: a table of file extensions to graphic classes, and a holder for one
// graphic loaded by file name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/graphic.h"

namespace lumra {

// A file name's extension: from the last dot of the file's own name (not of a folder) on,
// dot included, as written; empty when that name has no dot.
std::string FileExtension(const std::string& fileName);

// The same without the dot: what the picture loader and the format registry look up.
std::string PictureExtension(const std::string& fileName);

// Extensions are compared lower-cased (ASCII), whoever compares them.
std::string LowerCaseExtension(std::string extension);

// Raises EInvalidGraphic "Unknown picture file extension (.%s)" for an extension without its
// dot.
[[noreturn]] void RaiseUnknownExtension(const std::string& extension);

struct TPictureFormat {
  std::string Extension;    // without the dot, as registered
  std::string Description;
  TGraphicClass GraphicClass;
};

class TPicture : public TObject {
 public:
  TPicture();
  ~TPicture() override;

  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic);
  int Width() const;
  int Height() const;

  // Creates the graphic registered for the file's extension (the text after the last dot of
  // the file's name; compared without regard to case; the latest registration wins) and
  // loads the file into it. An unregistered extension raises EInvalidGraphic
  // "Unknown picture file extension (.%s)". On any failure the picture keeps the graphic it
  // held before. The graphic reports its progress through OnProgress.
  void LoadFromFile(const std::string& fileName);

  TProgressEvent OnProgress;

  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 TGraphicClass graphicClass);
  // Removes every registration of the class.
  static void UnregisterGraphicClass(TGraphicClass graphicClass);
  // The class registered for an extension (without the dot), null when there is none.
  static TGraphicClass FindGraphicClass(const std::string& extension);
  // The current table, oldest registration first.
  static std::vector<TPictureFormat> RegisteredFormats();
  // Puts the table back to the platform's own registrations (bmp, ico, emf, wmf, jpg, jpeg),
  // as it is before anything else registers.
  static void ResetFileFormats();

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace lumra
