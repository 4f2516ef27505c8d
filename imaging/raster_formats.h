// The reader base class, the shared helpers and the registry of readable formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/raster_color.h"
#include "imaging/raster_errors.h"
#include "imaging/raster_kinds.h"
#include "platform/bitmap.h"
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

  // From another reader the Properties come along; then the bitmap's own Assign.
  void Assign(const TGraphic& source) override;

  TColorManager ColorConverter;
  TImageProperties Properties;
  int64_t StreamStart = 0;
  TStream* SourceStream = nullptr;  // not owned; set while loading
  TRect ProgressArea;

 protected:
  // The frame of one LoadFromStream: releases the current image and records StreamStart and
  // SourceStream; when the load fails the reader is left empty.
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

  // Progress notifications of a load or save.
  void ProgressStart(const char* message);  // ProgressArea := (0, 0, PixelWidth, 1), starting
  void ProgressRow(int row, int rowCount);  // running: row * 100 / rowCount, redraw; area one row down
  void ProgressEnd();                       // ending
};

// Opens the file read-only with deny-write sharing and asks the class's signature test;
// the file is closed on every path.
bool CanReadFile(TGraphicClass imageClass, const std::string& fileName);

// Shared helpers.
void SwapWords(void* p, size_t count);
void SwapLongs(void* p, size_t count);
uint32_t SwapLong(uint32_t value);
void AccumulateDeltas1(uint8_t* row, size_t count);
void AccumulateDeltas3(uint8_t* row, size_t count);
void AccumulateDeltas4(uint8_t* row, size_t count);
void DoubleSizeInterpolate(int width, int height, size_t stride, uint8_t* plane);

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
  void RemoveFormat(const std::string& fileExt, TGraphicClass imageClass);

  const std::vector<std::unique_ptr<TClassEntry>>& ClassEntries() const { return classes_; }
  const std::vector<std::unique_ptr<TExtensionEntry>>& ExtensionEntries() const { return extensions_; }

 private:
  std::vector<std::unique_ptr<TClassEntry>> classes_;
  std::vector<std::unique_ptr<TExtensionEntry>> extensions_;
};

// The program's one registry: filled by StartFormatLibrary (before any window exists),
// emptied by StopFormatLibrary in the library's shut-down order.
TFileFormatList& FileFormatList();
void StartFormatLibrary();
void StopFormatLibrary();

}  // namespace lumra
