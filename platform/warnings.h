// Warnings that a load survives (the image still opens, perhaps incomplete). Neither the
// format library nor the platform's graphic classes show windows: the program installs a
// handler (the viewer shows a message box, the converter writes to stderr). Without one,
// warnings are dropped.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumra {

using TWarningHandler = std::function<void(const std::string& caption, const std::string& text)>;
// Installs the handler for the whole process and returns the previous one.
TWarningHandler SetWarningHandler(TWarningHandler handler);
void ReportWarning(const std::string& caption, const std::string& text);

struct TWarning {
  std::string Caption;
  std::string Text;
};

// While it lives, the warnings reported on the thread that made it are kept here instead of
// reaching the handler: a worker thread must not show windows, so it hands them on to the
// thread that may (ReportWarnings).
class TWarningCapture {
 public:
  TWarningCapture();
  ~TWarningCapture();
  TWarningCapture(const TWarningCapture&) = delete;
  TWarningCapture& operator=(const TWarningCapture&) = delete;

  std::vector<TWarning> Warnings;

 private:
  TWarningCapture* outer_;
};

// Reports captured warnings, in order, as if they had happened here.
void ReportWarnings(const std::vector<TWarning>& warnings);

}  // namespace lumra
