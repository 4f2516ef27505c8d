// The program's printer object: one printer for the whole run, at the printer's own
// resolution. The print dialog and the page set-up both work on it, so a printer or paper
// chosen in one carries over to the other.
#pragma once

#include <optional>

#include "platform/exceptions.h"

class QPrinter;

namespace lumra {

class EPrinter : public Exception { public: using Exception::Exception; };

// What the page set-up and the print command need of a printer: the printable area in
// printer dots, and the dots per inch across and down.
struct TPrinterPage {
  int Width = 0;
  int Height = 0;
  double DpiX = 0.0;
  double DpiY = 0.0;
};

// The current printer, made on first use at the printer's full resolution (Qt's default is
// the screen's). With no printer installed Qt makes it a PDF writer on the locale's paper,
// so the page set-up still has a page to show.
QPrinter& Printer();

// The printer's page, or nothing when it has no usable page or resolution.
std::optional<TPrinterPage> PrinterPage(const QPrinter& printer);

// The printer's page; raises EPrinter when there is none.
TPrinterPage RequirePrinterPage(const QPrinter& printer);

}  // namespace lumra
