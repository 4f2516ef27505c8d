// The reader base class, the shared helpers and the registry of readable formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/raster_color.h"
#include "imaging/raster_errors.h"
#include "imaging/raster_kinds.h"
#include "platform/bitmap.h"
#include "platform/warnings.h"
#include "platform/enum_set.h"
#include "platform/graphic.h"
#include "platform/streams.h"

namespace lumra {

// Base of every reader: a loaded reader *is* the bitmap of its image.
class TRasterGraphic : public TBitmap {
 public:
  TRasterGraphic();
  ~TRasterGraphic() override;

  // Signature test of the format; restores the stream position. The base knows no format.
  static bool CanReadStream(TStream&) { return false; }
  // Clears Properties (SourceGamma 1.0); readers call it first, then read the header from
  // the current position and fill Properties. True when the header is usable.
  virtual bool ReadProperties(TStream& stream, uint32_t imageIndex);
  // The number of images in the file at the stream's position (a TIFF file's directories,
  // a GIF file's frames); the position is restored. Formats of one image say 1.
  virtual uint32_t ImageCount(TStream& stream);
  // The image that LoadFromStream loads, 0 = the first; readers of one image ignore it.
  uint32_t ImageIndex = 0;

  // From another reader the Properties come along; then the bitmap's own Assign.
  void Assign(const TGraphic& source) override;
  const std::vector<uint8_t>& IccProfile() const override { return Properties.IccProfile; }

  TColorManager ColorConverter;
  TImageProperties Properties;
  int64_t StreamStart = 0;
  TStream* SourceStream = nullptr;  // not owned; set while loading
  TRect ProgressArea;

 protected:
  // The frame of one LoadFromStream: releases the current image and its palette, records
  // StreamStart and SourceStream; when the load fails the reader is left empty and an open
  // progress phase is ended. SourceStream is cleared on every path. A load that ends with
  // 32-bit pixels of a scheme with alpha marks the fourth byte as alpha (afDefined); readers
  // that make alpha of something else (a transparent colour) mark it themselves.
  class LoadScope {
   public:
    LoadScope(TRasterGraphic& graphic, TStream& stream);
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

   private:
    TRasterGraphic& graphic_;
    int uncaught_;
  };

  // Progress notifications of a load or save. A phase runs from ProgressStart to ProgressEnd.
  void ProgressStart(const char* message);  // ProgressArea := (0, 0, image width, 1), starting
  void ProgressRow(int row, int rowCount);  // running: row * 100 / rowCount rounded, redraw; area one row down
  void ProgressStep(uint8_t percentDone, bool redrawNow);  // running with a given percentage; area one row down
  void ProgressEnd();                       // ending

 private:
  bool progressOpen_ = false;
};

// Opens the file read-only with deny-write sharing and asks the class's signature test;
// the file is closed on every path.
bool CanReadFile(TGraphicClass imageClass, const std::string& fileName);

// Shared helpers.
// The stream from its position to its end, for the readers whose library decodes from memory.
TByteArray ReadRestOfStream(TStream& stream);
void SwapWords(void* p, size_t count);
void SwapLongs(void* p, size_t count);
uint32_t SwapLong(uint32_t value);
void AccumulateDeltas1(uint8_t* row, size_t count);
void AccumulateDeltas3(uint8_t* row, size_t count);
void AccumulateDeltas4(uint8_t* row, size_t count);
void DoubleSizeInterpolate(int width, int height, size_t stride, uint8_t* plane);

// Warnings that a load survives go through ReportWarning (platform/warnings.h), shared with
// the platform's own graphic classes.

// ---- Format registry ----

enum TFormatKind : uint8_t { fkAnimated, fkLayered, fkMultiImage, fkRaster, fkVector };
using TFormatKinds = TEnumSet<TFormatKind>;

class TFileFormatList {
 public:
  struct TClassEntry {
    TGraphicClass ImageClass;
    std::string ClassText;
    int UseCount = 0;
  };
  struct TExtensionEntry {
    std::string FileExt;
    std::string ExtText;
    TFormatKinds Kinds;
    TClassEntry* ClassEntry;
  };

  TFileFormatList();
  ~TFileFormatList();
  TFileFormatList(const TFileFormatList&) = delete;
  TFileFormatList& operator=(const TFileFormatList&) = delete;

  void RemoveAll();
  int IndexOfExt(const std::string& fileExt) const;
  int IndexOfClass(TGraphicClass imageClass) const;
  void AddFormat(const std::string& fileExt, const std::string& classText, const std::string& extText,
                 TFormatKinds kinds, bool allowReplace, TGraphicClass imageClass);
  // An empty extension removes the class with all its extensions (nothing happens for a class
  // that is not registered); an unknown extension is ignored.
  void RemoveFormat(const std::string& fileExt, TGraphicClass imageClass);

  const std::vector<std::unique_ptr<TClassEntry>>& ClassEntries() const { return classes_; }
  const std::vector<std::unique_ptr<TExtensionEntry>>& ExtensionEntries() const { return extensions_; }

 private:
  // The class entry for the class (appended when new) with one more user; a non-empty text
  // becomes its description.
  TClassEntry* UseClass(TGraphicClass imageClass, const std::string& classText);
  // One user less; the entry goes when none is left (and the class leaves the picture loader
  // when `unregister` is set).
  void ReleaseClass(TClassEntry* entry, bool unregister);
  void RemoveClass(TGraphicClass imageClass);

  std::vector<std::unique_ptr<TClassEntry>> classes_;
  std::vector<std::unique_ptr<TExtensionEntry>> extensions_;
};

// The program's one registry: filled by StartFormatLibrary (before any window exists),
// emptied by StopFormatLibrary in the library's shut-down order.
TFileFormatList& FileFormatList();
void StartFormatLibrary();
void StopFormatLibrary();

}  // namespace lumra
