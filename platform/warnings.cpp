#include "platform/warnings.h"

#include <mutex>
#include <utility>

namespace lumra {

namespace {

std::mutex warningMutex;

TWarningHandler& InstalledWarningHandler() {
  static TWarningHandler handler;
  return handler;
}

}  // namespace

TWarningHandler SetWarningHandler(TWarningHandler handler) {
  std::lock_guard lock(warningMutex);
  return std::exchange(InstalledWarningHandler(), std::move(handler));
}

// The handler runs outside the lock: it may show a window, which may load again.
void ReportWarning(const std::string& caption, const std::string& text) {
  TWarningHandler handler;
  {
    std::lock_guard lock(warningMutex);
    handler = InstalledWarningHandler();
  }
  if (handler) handler(caption, text);
}

}  // namespace lumra
