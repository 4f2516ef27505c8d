/*
 * Routes load warnings either to a process-wide handler or, when a TWarningCapture is alive on the
 * current thread, into that capture's list. The handler is stored behind a mutex that
 * SetWarningHandler and ReportWarning share. Captures nest per thread: each one remembers the
 * capture it replaced, and its destructor puts that one back.
 */
#include "platform/warnings.h"

#include <mutex>
#include <utility>

namespace lumra {

namespace {

std::mutex warningMutex;
thread_local TWarningCapture* threadCapture = nullptr;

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
  // The capture is reached without the lock because threadCapture is thread_local, so no other
  // thread can see it.
  if (threadCapture != nullptr) {
    threadCapture->Warnings.push_back({caption, text});
    return;
  }
  TWarningHandler handler;
  {
    std::lock_guard lock(warningMutex);
    handler = InstalledWarningHandler();
  }
  if (handler) handler(caption, text);
}

// Captures on one thread must be destroyed in the reverse order they were made, so that each
// destructor restores the right outer capture.
TWarningCapture::TWarningCapture() : outer_(std::exchange(threadCapture, this)) {}

TWarningCapture::~TWarningCapture() { threadCapture = outer_; }

void ReportWarnings(const std::vector<TWarning>& warnings) {
  for (const TWarning& warning : warnings) ReportWarning(warning.Caption, warning.Text);
}

}  // namespace lumra
