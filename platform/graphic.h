// The abstract picture kinds: anything that loads from a stream and can become a bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace lumra {

class TBitmap;

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

enum TProgressStage { psStarting, psRunning, psEnding };

using TProgressEvent = std::function<void(TObject& sender, TProgressStage stage, uint8_t percentDone,
                                          bool redrawNow, const TRect& rect, const std::string& message)>;

class TGraphic : public TObject {
 public:
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) = 0;
  // Opens the file read-only with deny-write sharing and loads it.
  virtual void LoadFromFile(const std::string& fileName);
  // Writes the file atomically: the old file stays whole until the new one is complete.
  virtual void SaveToFile(const std::string& fileName);

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Empty() const = 0;

  // Copies another graphic into this one; the base accepts nothing and raises EConvertError.
  virtual void Assign(const TGraphic& source);
  // Renders this graphic into a bitmap (what TBitmap::Assign uses for foreign graphics);
  // the base raises EConvertError.
  virtual void AssignTo(TBitmap& dest) const;
  virtual const char* ClassName() const = 0;
  // The colour profile (ICC) embedded in the file last loaded; empty when it held none or
  // the graphic keeps none.
  virtual const std::vector<uint8_t>& IccProfile() const;

  TProgressEvent OnProgress;

 protected:
  void Progress(TProgressStage stage, uint8_t percentDone, bool redrawNow, const TRect& rect,
                const std::string& message);
};

// For signature tests: true when the stream holds these bytes from its position on, which it
// keeps.
bool StreamStartsWith(TStream& stream, std::initializer_list<uint8_t> signature);

// A class reference: what the picture loader and the format registry keep per graphic class.
struct TGraphicClassInfo {
  const char* ClassName;
  std::unique_ptr<TGraphic> (*Create)();
  bool (*CanReadStream)(TStream& stream);  // the class's signature test; null when it has none
};
using TGraphicClass = const TGraphicClassInfo*;

template <class T>
TGraphicClass ClassOf() {
  static const TGraphicClassInfo info{
      T::StaticClassName,
      []() -> std::unique_ptr<TGraphic> { return std::make_unique<T>(); },
      [] {
        if constexpr (requires(TStream& s) { T::CanReadStream(s); }) {
          return &T::CanReadStream;
        } else {
          return static_cast<bool (*)(TStream&)>(nullptr);
        }
      }()};
  return &info;
}

// Every concrete graphic class names itself once with this, so ClassName() and ClassOf<T>()
// agree.
#define LUMRA_GRAPHIC_CLASS(Name)                               \
  static constexpr const char* StaticClassName = #Name;         \
  const char* ClassName() const override { return #Name; }

}  // namespace lumra
