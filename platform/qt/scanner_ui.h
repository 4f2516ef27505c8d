// The scanner kit's side of the desktop: choosing a source, the choices before a scan, a
// scan under a progress window with Cancel, and the kit's "TWAIN Error" boxes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/scanner.h"

class QWidget;

namespace lumra {

// The images one acquisition brought: count, image by index, release are the vector's.
using TAcquiredImages = std::vector<std::unique_ptr<TBitmap>>;

// Lists the sources in a window owned by `owner` and remembers the one chosen for later
// acquisitions. Failures are shown in the kit's boxes.
void TWAIN_SelectImageSource(QWidget* owner);

// Acquires one page from the remembered source (the first one when none is remembered or it
// is gone): the choices window, then the scan off the user-interface thread under an
// application-modal progress window. Empty when the user cancelled or a failure was shown.
TAcquiredImages TWAIN_AcquireNative(QWidget* owner);

// The remembered source's name, empty when none is.
std::string RememberedSource();

// The kit's windows that wait for an answer: the desktop's own, or a test's responder.
class TScannerWindows {
 public:
  virtual ~TScannerWindows() = default;
  // The chosen source's name; nothing when the user cancelled.
  virtual std::optional<std::string> SelectSource(QWidget* owner, const std::vector<TImageSource>& sources,
                                                  const std::string& current) = 0;
  // The options to scan with; nothing when the user cancelled.
  virtual std::optional<TScanOptions> ChooseOptions(QWidget* owner, const TScanChoices& choices) = 0;
};

// The responder in use: the installed one, else the desktop's own windows.
TScannerWindows& ScannerWindows();
TScannerWindows& DesktopScannerWindows();
class TScannerWindowsOverride {
 public:
  explicit TScannerWindowsOverride(TScannerWindows& responder);
  ~TScannerWindowsOverride();
  TScannerWindowsOverride(const TScannerWindowsOverride&) = delete;
  TScannerWindowsOverride& operator=(const TScannerWindowsOverride&) = delete;

 private:
  TScannerWindows* previous_;
};

}  // namespace lumra
