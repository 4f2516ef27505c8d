// Warnings that a load survives (the image still opens, perhaps incomplete). Neither the
// format library nor the platform's graphic classes show windows: the program installs a
// handler (the viewer shows a message box, the converter writes to stderr). Without one,
// warnings are dropped.
#pragma once

#include <functional>
#include <string>

namespace lumra {

using TWarningHandler = std::function<void(const std::string& caption, const std::string& text)>;
// Installs the handler for the whole process and returns the previous one.
TWarningHandler SetWarningHandler(TWarningHandler handler);
void ReportWarning(const std::string& caption, const std::string& text);

}  // namespace lumra
