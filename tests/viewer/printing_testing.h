// Printing under test: the program's printer made a PDF writer with a known resolution, paper
// and margins, the print dialog answered by script, and the PDF rasterised to see where the
// image landed.
#pragma once

#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/configur.h"
#include "platform/printer.h"
#include "tests/viewer/viewer_testing.h"

namespace lumra::testing {

// Margins in inches that are whole points and land on whole pixels of the raster.
inline constexpr QMarginsF kTestMargins{0.5, 1.0, 0.0, 0.0};
inline constexpr int kRasterDpi = 150;

// The program's printer as a PDF writer on A4 portrait.
inline void UsePdfPrinter(const std::string& file, int dpi, const QMarginsF& marginsInches = kTestMargins,
                          QPageSize::PageSizeId paper = QPageSize::A4) {
  QPrinter& printer = Printer();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file));
  printer.setFullPage(false);
  printer.setPageLayout(QPageLayout(QPageSize(paper), QPageLayout::Portrait, marginsInches, QPageLayout::Inch));
  printer.setResolution(dpi);
}

class PrintingTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    form->CreateSetupForm();
    ShowForm();
    UsePdfPrinter(pdf, 600);
  }

  TSetupForm& Setup() const { return *form->SetupForm; }
  void Open(const std::string& name) {
    form->CurrentFileName = ViewerData(name);
    form->OpenImageFile(form->CurrentFileName);
    WaitForOpen(*form);
  }
  TPrinterPage Page() const { return RequirePrinterPage(Printer()); }

  // The printed page at kRasterDpi.
  QImage Raster() const {
    const std::string stem = scratch.File("page");
    std::string output;
    EXPECT_EQ(RunProgram({"pdftoppm", "-r", std::to_string(kRasterDpi), "-png", "-singlefile", pdf, stem}, &output),
              0)
        << output;
    return QImage(QString::fromStdString(stem + ".png")).convertToFormat(QImage::Format_RGB32);
  }

  // The box round every pixel at least half inked, in printer dots of the given resolution
  // from the printable area's corner; null on an empty page.
  QRect PrintedDots(int printerDpi = 600) const {
    const QImage page = Raster();
    QRect box;
    for (int y = 0; y < page.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
      for (int x = 0; x < page.width(); ++x)
        if (qRed(row[x]) < 128 || qGreen(row[x]) < 128 || qBlue(row[x]) < 128) box |= QRect(x, y, 1, 1);
    }
    if (box.isNull()) return {};
    const double dots = static_cast<double>(printerDpi) / kRasterDpi;
    const double originX = kTestMargins.left() * kRasterDpi, originY = kTestMargins.top() * kRasterDpi;
    return QRect(QPoint(RoundDots((box.left() - originX) * dots), RoundDots((box.top() - originY) * dots)),
                 QSize(RoundDots(box.width() * dots), RoundDots(box.height() * dots)));
  }

  std::string PdfInfo() const {
    std::string info;
    EXPECT_EQ(RunProgram({"pdfinfo", pdf}, &info), 0) << info;
    return info;
  }

  static int RoundDots(double value) { return static_cast<int>(std::lround(value)); }

  ScratchDir scratch;
  std::string pdf = scratch.File("printed.pdf");
  TScriptedPrintDialogs printDialogs;
  TPrintDialogsOverride usePrintDialogs{printDialogs};
};

// A colour as a PDF rasteriser renders it: within a few steps in each channel.
inline bool NearColor(QRgb actual, QRgb expected) {
  return std::abs(qRed(actual) - qRed(expected)) <= 4 && std::abs(qGreen(actual) - qGreen(expected)) <= 4 &&
         std::abs(qBlue(actual) - qBlue(expected)) <= 4;
}

// Two rectangles in printer dots with each edge equal within one raster pixel at 600 dpi: a
// rasteriser may spread an image's edges by a pixel.
inline ::testing::AssertionResult NearDots(const QRect& actual, const QRect& expected, int tolerance = 5) {
  const QRect& a = actual;
  const QRect& e = expected;
  const bool near = std::abs(a.left() - e.left()) <= tolerance && std::abs(a.top() - e.top()) <= tolerance &&
                    std::abs(a.x() + a.width() - e.x() - e.width()) <= tolerance &&
                    std::abs(a.y() + a.height() - e.y() - e.height()) <= tolerance;
  if (near) return ::testing::AssertionSuccess();
  auto text = [](const QRect& r) {
    return std::to_string(r.left()) + "," + std::to_string(r.top()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
  };
  return ::testing::AssertionFailure() << "printed at " << text(actual) << ", expected " << text(expected);
}

}  // namespace lumra::testing
