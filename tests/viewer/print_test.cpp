// The print command: one page on the program's printer, the image at the page set-up's scale
// and offsets in printer dots from the printable area's corner, under the job's title.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include <gmock/gmock.h>

#include "config/page_setup.h"
#include "tests/viewer/printing_testing.h"
#include "viewer/print_command.h"

namespace lumra::testing {
namespace {

using ::testing::ContainsRegex;

TEST(PrintCommandTest, TheRectangleScalesTheNaturalSizeAndRoundsHalvesToEven) {
  EXPECT_EQ(PrintRectangle(100, {640, 480}, 0, 0), QRect(0, 0, 640, 480));
  EXPECT_EQ(PrintRectangle(50, {5, 7}, 0, 0).size(), QSize(2, 4));  // 2.5 and 3.5
  EXPECT_EQ(PrintRectangle(100, {640, 480}, 2 * 236.0, 1.5).topLeft(), QPoint(2, 472));
  EXPECT_EQ(PrintRectangle(10000, {300000, 1}, 0, 0).width(), 30000000);  // no overflow of the product
  EXPECT_EQ(PrintJobTitle("Lumra", "/photos/cat.jpg"), "Korvaline Lumra - /photos/cat.jpg");
}

// The quadrants fixture is 80 x 60 pixels; at 800 % it covers 640 x 480 dots.
TEST_F(PrintingTest, TheImageLandsWhereScaleUnitAndOffsetsPutIt) {
  struct Case { const char* Name; int Unit; const char* Top; const char* Left; QRect Dots; };
  const Case cases[] = {
      {"no unit: printer dots", -1, "0", "0", {0, 0, 640, 480}},
      {"2 cm down, 1 across", puCm, "2", "1", {236, 472, 640, 480}},
      {"inches", puInch, "1", "0.5", {300, 600, 640, 480}},
      {"pixels", puPixels, "600", "300", {300, 600, 640, 480}},
  };
  Open("quadrants.bmp");
  Setup().prScale->setValue(800);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Setup().SetUnitIndex(c.Unit);
    Setup().prTop->setText(c.Top);
    Setup().prLeft->setText(c.Left);
    printDialogs.Answers.push_back([](QPrinter&) { return true; });
    form->Print1->trigger();
    EXPECT_TRUE(NearDots(PrintedDots(), c.Dots));
  }
  EXPECT_THAT(dialogs.Boxes(), ::testing::IsEmpty());
  // Drawn the right way round: red top left, blue bottom left (the last case, 300 and 600 dots in).
  const QImage page = Raster();
  const QPoint image(RoundDots(kTestMargins.left() * kRasterDpi) + 75, RoundDots(kTestMargins.top() * kRasterDpi) + 150);
  EXPECT_TRUE(NearColor(page.pixel(image + QPoint(8, 8)), kRed));
  EXPECT_TRUE(NearColor(page.pixel(image + QPoint(8, 110)), kBlue));
}

// Fitting and centring reach printing through the preview that runs as the command starts.
TEST_F(PrintingTest, FitAndCentrePlaceTheImageOnThePrintableArea) {
  Open("quadrants.bmp");
  const TPrinterPage page = Page();
  const int step = std::max(page.Width, page.Height) / 100;
  const auto expectCentred = [&](const QRect& printed) {
    EXPECT_LE(std::abs(printed.center().x() - page.Width / 2), step) << printed.center().x();
    EXPECT_LE(std::abs(printed.center().y() - page.Height / 2), step) << printed.center().y();
  };

  Setup().prScale->setValue(800);
  Setup().prCenterOnPg->setChecked(true);
  printDialogs.Answers.push_back([](QPrinter&) { return true; });
  form->Print1->trigger();
  QRect printed = PrintedDots();
  EXPECT_TRUE(NearDots(printed, QRect(printed.topLeft(), QSize(640, 480))));
  expectCentred(printed);

  // A landscape image on a portrait page fills the width and stays on the page.
  Setup().prFitToPg->setChecked(true);
  printDialogs.Answers.push_back([](QPrinter&) { return true; });
  form->Print1->trigger();
  printed = PrintedDots();
  EXPECT_NEAR(printed.width(), page.Width, 8);
  EXPECT_NEAR(printed.height(), page.Width * 60 / 80, 8);
  expectCentred(printed);
}

// The settings store fills the stored offsets, not the fields; they print all the same.
TEST_F(PrintingTest, StoredOffsetsPrintBeforeThePreviewHasEverRun) {
  Open("quadrants.bmp");
  {
    const QSignalBlocker quiet(Setup().prScale);
    Setup().prScale->setValue(800);
  }
  Setup().TopOffsetDots = 600;
  Setup().LeftOffsetDots = 300;
  ASSERT_EQ(Setup().prTop->text(), "0");
  printDialogs.Answers.push_back([](QPrinter&) { return true; });
  form->Print1->trigger();
  EXPECT_TRUE(NearDots(PrintedDots(), {300, 600, 640, 480}));
  EXPECT_EQ(Setup().prTop->text(), "600");
}

// Centimetres stay centimetres on a printer of another resolution chosen in the dialog.
TEST_F(PrintingTest, APrinterChosenInTheDialogPrintsTheOffsetsInItsOwnDots) {
  Open("quadrants.bmp");
  Setup().prScale->setValue(400);
  Setup().SetUnitIndex(puCm);
  Setup().prTop->setText("2");
  Setup().prLeft->setText("1");
  printDialogs.Answers.push_back([](QPrinter& printer) {
    printer.setResolution(300);
    return true;
  });
  form->Print1->trigger();
  // At 300 dpi a centimetre is 118 dots; the image keeps one dot per pixel at 100 %.
  EXPECT_TRUE(NearDots(PrintedDots(300), {118, 236, 320, 240}, 3));
  EXPECT_EQ(Setup().prTop->text(), "2");
  EXPECT_EQ(Setup().TopOffsetDots, 236.0);
}

TEST_F(PrintingTest, TheJobHasOnePageUnderItsTitleAndAnEmptyPanePrintsABlankOne) {
  printDialogs.Answers.push_back([](QPrinter&) { return true; });
  form->Print1->trigger();
  EXPECT_EQ(printDialogs.Shown, 1);
  EXPECT_THAT(PdfInfo(), ContainsRegex("Pages: +1\n"));
  EXPECT_TRUE(PrintedDots().isNull());

  Open("quadrants.tga");
  printDialogs.Answers.push_back([](QPrinter&) { return true; });
  form->PrintBtn->click();
  EXPECT_THAT(PdfInfo(), ContainsRegex("Title: +Korvaline Lumra - " + ViewerData("quadrants.tga") + "\n"));
  EXPECT_THAT(PdfInfo(), ContainsRegex("Pages: +1\n"));
  EXPECT_TRUE(NearDots(PrintedDots(), {0, 0, 80, 60}));
}

TEST_F(PrintingTest, CancellingOrAnOffsetThatIsNoNumberPrintsNothing) {
  Open("quadrants.bmp");
  form->Print1->trigger();  // no answer: the dialog is cancelled
  EXPECT_EQ(printDialogs.Shown, 1);
  EXPECT_FALSE(std::filesystem::exists(pdf));

  // With no image the preview cannot replace the text, and printing reports it before the dialog.
  form->Image1->ClearPicture();
  form->NaturalWidth = form->NaturalHeight = 0;
  Setup().prLeft->setText("two");
  dialogs.Clear();
  form->Print1->trigger();
  EXPECT_EQ(printDialogs.Shown, 1);
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].Text, "'two' is not a valid floating point value");
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace
}  // namespace lumra::testing
