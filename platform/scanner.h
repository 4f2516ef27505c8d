// The scanner kit: image sources and acquisition over SANE. The library is loaded when the
// kit starts, so the program runs where SANE is absent and says so only when asked to scan.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/scan_frames.h"

namespace lumra {

// A failure of the kit or the source, with the text its box shows.
class ETwainError : public Exception { public: using Exception::Exception; };

inline constexpr const char* DefaultSaneLibrary = "libsane.so.1";
inline constexpr const char* TwainErrorCaption = "TWAIN Error";

// Where the chosen source is remembered: a key of its own beside the settings' values.
inline constexpr const char* ScannerSourceKey = "SOFTWARE\\Korvaline\\Lumra\\Scanner";
inline constexpr const char* ScannerSourceValue = "Source";

// The library the kit loads, and a guard that points it elsewhere while it lives.
std::string SaneLibraryName();
class TSaneLibraryOverride {
 public:
  explicit TSaneLibraryOverride(std::string name);
  ~TSaneLibraryOverride();
  TSaneLibraryOverride(const TSaneLibraryOverride&) = delete;
  TSaneLibraryOverride& operator=(const TSaneLibraryOverride&) = delete;

 private:
  std::string previous_;
};

struct TImageSource {
  std::string Name;  // what opens it
  std::string Vendor;
  std::string Model;
  std::string Type;
};

// An option by name and its value as text ("mode" = "Color", "resolution" = "150",
// "source" = "Automatic Document Feeder"). Options not named keep the device's defaults.
struct TScanOption {
  std::string Name;
  std::string Value;
};
using TScanOptions = std::vector<TScanOption>;

// What a user chooses before a scan: colour or grey, and the resolution.
struct TScanChoices {
  std::vector<std::string> Modes;  // empty when the source has no modes to choose
  std::string Mode;
  std::vector<int> Resolutions;    // dots per inch, ascending; empty when fixed
  int Resolution = 0;
};

struct TSaneApi;

// Loads and starts SANE, and stops it again when it goes. One kit at a time.
class TScannerKit {
 public:
  // Raises ETwainError when the library cannot be loaded or started.
  TScannerKit();
  ~TScannerKit();
  TScannerKit(const TScannerKit&) = delete;
  TScannerKit& operator=(const TScannerKit&) = delete;

  // Every source SANE finds, local and on the network.
  std::vector<TImageSource> Sources();
  const TSaneApi& Api() const { return *api_; }

 private:
  const TSaneApi* api_;
};

// One open source. ScanPage may run on a worker thread while Cancel is called from another.
class TScanSession {
 public:
  // Raises ETwainError when the source cannot be opened.
  TScanSession(TScannerKit& kit, const std::string& source);
  ~TScanSession();
  TScanSession(const TScanSession&) = delete;
  TScanSession& operator=(const TScanSession&) = delete;

  TScanChoices Choices();
  // Options the source does not have, or cannot change now, are passed over.
  void SetOptions(const TScanOptions& options);

  // Scans one page, every frame of it, and stops the source (a document feeder included).
  // Progress reports 0 to 100. Returns nullptr when cancelled; raises ETwainError when the
  // source fails.
  std::unique_ptr<TBitmap> ScanPage(const std::function<void(int percent)>& progress = {});
  // Asks a running ScanPage to stop; it returns as soon as the read under way does.
  void Cancel() { cancelled_ = true; }

 private:
  // False when cancelled.
  bool ReadFrame(TScanFrame& frame, int frameIndex, int& frameCount, const std::function<void(int)>& progress);
  int FindOption(const std::string& name) const;
  void SetOption(int index, const std::string& value);

  const TSaneApi& api_;
  void* handle_ = nullptr;
  std::atomic<bool> cancelled_{false};
};

}  // namespace lumra
