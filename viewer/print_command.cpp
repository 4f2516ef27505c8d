#include "viewer/print_command.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QSpinBox>

#include <cstdint>

#include "config/configur.h"
#include "config/page_setup.h"
#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/printer.h"
#include "platform/qt/bitmap_image.h"
#include "viewer/image_control.h"
#include "viewer/main_form.h"

namespace lumra {

namespace {

constexpr const char* kJobTitleFormat = "Korvaline %s - %s";
constexpr const char* kPrintFailedText = "The printer could not start the job";

// A natural size times a scale of up to 10000 % stays exact, whatever the image's width.
int ScaledLength(int scale, int length) {
  return RoundEven(static_cast<double>(static_cast<int64_t>(scale) * length) / 100.0);
}

struct TOffsetNumbers {
  double Top = 0.0;
  double Left = 0.0;
};

// The offset fields' numbers; a text that is no number raises here.
TOffsetNumbers ReadOffsetNumbers(const TSetupForm& setup) {
  return {ReadLocaleNumber(setup.prTop->text()), ReadLocaleNumber(setup.prLeft->text())};
}

}  // namespace

std::string PrintJobTitle(const std::string& appTitle, const std::string& fileName) {
  return Format(kJobTitleFormat, {appTitle, fileName});
}

QRect PrintRectangle(int scale, QSize natural, double topDots, double leftDots) {
  return {RoundEven(leftDots), RoundEven(topDots), ScaledLength(scale, natural.width()),
          ScaledLength(scale, natural.height())};
}

void PrintPicture(QPrinter& printer, const std::string& title, const QImage& picture, const QRect& target) {
  printer.setDocName(QString::fromStdString(title));
  QPainter painter;
  if (!painter.begin(&printer)) throw EPrinter(kPrintFailedText);
  if (!picture.isNull() && !target.isEmpty()) painter.drawImage(target, OpaqueImage(picture));
  if (!painter.end()) throw EPrinter(kPrintFailedText);
}

// The page set-up's fields are brought up to date for this image on this printer first, so
// that "Fit to Page", "Center on page" and the stored offsets hold for what is printed. A
// printer chosen in the dialog may have another paper or resolution: the offsets keep their
// place in their unit, and fitting and centring are done again for its page.
void TMainForm::PrintBtnClick() {
  TSetupForm& setup = *SetupForm;
  QPrinter& printer = Printer();
  setup.UpdatePrintPreview();
  ReadOffsetNumbers(setup);     // a text that is no number is reported before any dialog
  RequirePrinterPage(printer);  // and so is a missing printer
  const TSetupForm::TUnitOffsets kept = setup.OffsetsInUnits();
  // Qt's print dialog lists the installed printers afresh each time it opens.
  if (!PrintDialogs().PrintDialog(printer)) return;

  setup.SetOffsetsInUnits(kept);
  const TPrinterPage page = RequirePrinterPage(printer);
  const int unit = setup.prUnit->currentIndex();
  const TOffsetNumbers offsets = ReadOffsetNumbers(setup);
  const QRect target = PrintRectangle(setup.prScale->value(), {NaturalWidth, NaturalHeight},
                                      offsets.Top * DotsPerUnit(unit, page.DpiY),
                                      offsets.Left * DotsPerUnit(unit, page.DpiX));
  PrintPicture(printer, PrintJobTitle(AppTitle, CurrentFileName), BitmapToQImage(Image1->Bitmap()), target);
}

}  // namespace lumra
