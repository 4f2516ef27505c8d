#include "platform/printer.h"

#include <QCoreApplication>
#include <QPrinter>

#include <memory>

namespace lumra {

namespace {

constexpr const char* kNoPrinterText = "No printer is available";

std::unique_ptr<QPrinter>& SharedPrinter() {
  static std::unique_ptr<QPrinter> printer;
  return printer;
}

}  // namespace

QPrinter& Printer() {
  std::unique_ptr<QPrinter>& printer = SharedPrinter();
  if (!printer) {
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Gone with the application object, whose print system it uses.
    qAddPostRoutine([] { SharedPrinter().reset(); });
  }
  return *printer;
}

// The painter's origin is the printable area's corner, and its size is the printable area's.
std::optional<TPrinterPage> PrinterPage(const QPrinter& printer) {
  if (!printer.isValid()) return std::nullopt;
  const TPrinterPage page{printer.width(), printer.height(), static_cast<double>(printer.logicalDpiX()),
                          static_cast<double>(printer.logicalDpiY())};
  if (page.Width <= 0 || page.Height <= 0 || page.DpiX <= 0 || page.DpiY <= 0) return std::nullopt;
  return page;
}

TPrinterPage RequirePrinterPage(const QPrinter& printer) {
  const std::optional<TPrinterPage> page = PrinterPage(printer);
  if (!page) throw EPrinter(kNoPrinterText);
  return *page;
}

}  // namespace lumra
