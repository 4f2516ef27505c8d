// The Printing page of the configuration dialog: the preview of the paper and the image, and
// the fields it writes, driven as the user drives them.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gmock/gmock.h>

#include "config/page_setup.h"
#include "config/shape.h"
#include "tests/viewer/printing_testing.h"

namespace lumra::testing {
namespace {

class PageSetupTest : public PrintingTest {
 protected:
  void SetUp() override {
    PrintingTest::SetUp();
    UsePdfPrinter(pdf, 600, {0, 0, 0, 0});  // the whole A4 sheet: 595 x 842 points, 4958 x 7017 dots
  }
  void TearDown() override {
    QLocale::setDefault(savedLocale);
    PrintingTest::TearDown();
  }
  void ShowPrintingPage() {
    Setup().PageControl1->setCurrentWidget(Setup().Printing);
    form->setuplumra->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Setup()));
  }
  std::string Text(QLineEdit* field) const { return field->text().toStdString(); }

  QLocale savedLocale;
};

TEST_F(PageSetupTest, TheA4SheetAt600DpiAndTheImageOnItArePreviewed) {
  ASSERT_EQ(Page().Height, 7017);
  ASSERT_EQ(Page().Width, 4958);
  const QRect design = Setup().prPaper->geometry();
  ShowPrintingPage();
  EXPECT_EQ(Setup().prPaper->geometry(), design);  // no image yet: the design layout stays
  EXPECT_EQ(Setup().prUnit->currentText(), "pixels");  // no unit: printer dots, and it says so

  EXPECT_FALSE(Setup().prNoPrinter->isVisible());  // nothing asked of the printer yet

  Open("quadrants.bmp");
  Setup().prScale->setValue(1400);  // 1120 x 840 dots: 16 x 12 preview pixels
  EXPECT_TRUE(Setup().prNoPrinter->isVisible());  // the printer is Qt's PDF writer
  EXPECT_EQ(Setup().prNoPrinter->text(), "Printing writes a PDF file");
  EXPECT_EQ(Setup().prPaper->geometry(), QRect(28, 14, 71, 100));
  EXPECT_EQ(Setup().prImage->geometry(), QRect(28, 14, 16, 12));
  Setup().prTop->setText("1400");
  Setup().prLeft->setText("700");
  EXPECT_EQ(Setup().prImage->geometry(), QRect(28 + 10, 14 + 20, 16, 12));
  EXPECT_EQ(Setup().TopOffsetDots, 1400.0);
  EXPECT_EQ(Setup().LeftOffsetDots, 700.0);
}

TEST_F(PageSetupTest, FitToPageWritesTheScaleAndReplacesEveryOffsetEdit) {
  Open("quadrants.bmp");
  ShowPrintingPage();
  Setup().prFitToPg->click();
  EXPECT_FALSE(Setup().prScale->isEnabled());
  EXPECT_TRUE(Setup().prTop->isEnabled());  // not centred, yet centred by fitting
  // 80 x 60 on a 4958-dot width: 61.975 times, the width of the paper, 23 preview steps down.
  EXPECT_EQ(Setup().prScale->value(), 6198);
  EXPECT_DOUBLE_EQ(Setup().FitRatio, 61.975);
  EXPECT_EQ(Setup().prImage->geometry(), QRect(28, 14 + 23, 71, 53));
  EXPECT_EQ(Text(Setup().prTop), "1610");
  EXPECT_EQ(Text(Setup().prLeft), "0");
  Setup().prTop->setText("5");
  EXPECT_EQ(Text(Setup().prTop), "1610");
  EXPECT_EQ(Setup().TopOffsetDots, 1610.0);

  Setup().prFitToPg->click();
  EXPECT_TRUE(Setup().prScale->isEnabled());
  EXPECT_EQ(Setup().prScale->value(), 6198);  // the fitted scale stays until changed
}

TEST_F(PageSetupTest, CentredOffsetsComeInPreviewStepsAndFollowTheUnit) {
  Open("quadrants.bmp");
  ShowPrintingPage();
  Setup().SetUnitIndex(puCm);
  Setup().prCenterOnPg->click();
  for (QWidget* field : std::initializer_list<QWidget*>{Setup().prTop, Setup().prLeft, Setup().prUnit})
    EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
  // 80 x 60 at 100 %: one preview pixel, 49 steps of 70 dots down and 35 across; 236 dots a cm.
  EXPECT_EQ(Setup().prImage->geometry(), QRect(28 + 35, 14 + 49, 1, 1));
  EXPECT_EQ(Text(Setup().prTop), "14.5338983050847");
  EXPECT_EQ(Text(Setup().prLeft), "10.3813559322034");
  Setup().SetUnitIndex(puInch);  // the same place, by 600 / 236 rather than 2.54
  EXPECT_EQ(Text(Setup().prTop), "5.71666666666667");
  EXPECT_DOUBLE_EQ(Setup().TopOffsetDots, 49 * 70.0);

  Setup().prCenterOnPg->click();
  Setup().SetUnitIndex(puCm);  // free again: the offsets stay where centring put them
  EXPECT_EQ(Text(Setup().prTop), "14.5338983050847");
  EXPECT_EQ(Setup().prImage->geometry(), QRect(28 + 35, 14 + 49, 1, 1));
}

TEST_F(PageSetupTest, OffsetsAreReadAndWrittenInTheUsersLocale) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Open("quadrants.bmp");
  Setup().TopOffsetDots = 354;  // as the settings store leaves it: 1.5 cm
  Setup().SetUnitIndex(puCm);
  EXPECT_EQ(Text(Setup().prTop), "1,5");
  Setup().prLeft->setText("2,5");
  EXPECT_EQ(Setup().LeftOffsetDots, 590.0);
  Setup().SetUnitIndex(puPixels);
  EXPECT_EQ(Text(Setup().prLeft), "590");
  Setup().prLeft->setText("1234,5");
  EXPECT_EQ(Setup().LeftOffsetDots, 1234.5);
  EXPECT_THAT(dialogs.Boxes(), ::testing::IsEmpty());
}

TEST_F(PageSetupTest, AnOffsetThatIsNoNumberIsReportedAndKeepsTheStoredOne) {
  Open("quadrants.bmp");
  ShowPrintingPage();
  Setup().prTop->setText("300");
  const QRect placed = Setup().prImage->geometry();
  for (const char* text : {"", "3 cm"}) {
    dialogs.Clear();
    Setup().prTop->setText(text);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].Text, "'" + std::string(text) + "' is not a valid floating point value");
    EXPECT_EQ(dialogs.Boxes()[0].Icon, mtError);
    EXPECT_EQ(Setup().TopOffsetDots, 300.0);
    EXPECT_EQ(Setup().prImage->geometry(), placed);
  }
}

// The printer set-up is the print dialog on the program's printer: the paper chosen there is
// the paper previewed, and then printed on.
TEST_F(PageSetupTest, ConfigurePrinterChangesThePaperOnlyWhenConfirmed) {
  Open("quadrants.bmp");
  ShowPrintingPage();
  const auto chooseA5 = [](QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::A5));
    return true;
  };
  printDialogs.Answers.push_back([chooseA5](QPrinter& printer) {
    chooseA5(printer);
    return false;  // cancelled after all
  });
  Setup().Button5->click();
  EXPECT_EQ(printDialogs.Shown, 1);
  EXPECT_EQ(Setup().prPaper->geometry(), QRect(28, 14, 71, 100));

  printDialogs.Answers.push_back(chooseA5);
  Setup().Button5->click();
  EXPECT_EQ(printDialogs.Shown, 2);
  EXPECT_EQ(Page().Height, 4958);
  // 3500 x 4958 dots: 49 dots a step, the paper 71 x 101.
  EXPECT_EQ(Setup().prPaper->geometry(), QRect(28, 13, 71, 101));

  // Offsets in a unit keep their place on a printer of another resolution.
  Setup().SetUnitIndex(puCm);
  Setup().prTop->setText("2");
  printDialogs.Answers.push_back([](QPrinter& printer) {
    printer.setResolution(300);
    return true;
  });
  Setup().Button5->click();
  EXPECT_EQ(Text(Setup().prTop), "2");
  EXPECT_EQ(Setup().TopOffsetDots, 2 * 118.0);
}

}  // namespace
}  // namespace lumra::testing
