// The page set-up's arithmetic: units, the user's numbers, and the preview layout that turns
// "Fit to Page" and "Center on page" into the scale and offsets printing uses.
#include <QLocale>

#include <gtest/gtest.h>

#include "config/page_setup.h"
#include "platform/exceptions.h"

namespace lumra {
namespace {

constexpr TPrinterPage kA4At600{4960, 7016, 600.0, 600.0};  // the printable area of a 600-dpi A4 sheet
constexpr TPrinterPage kA4LandscapeAt600{7016, 4960, 600.0, 600.0};

TEST(PageSetupTest, DotsPerUnitRoundTheResolutionThenTheCentimetre) {
  struct Case { int Unit; double Dpi; int Dots; };
  for (const Case& c : {Case{puCm, 600, 236}, Case{puInch, 600, 600}, Case{puPixels, 600, 1}, Case{-1, 600, 1},
                        Case{puCm, 300, 118}, Case{puCm, 599.6, 236}, Case{puInch, 599.5, 600}, Case{puCm, 72, 28}})
    EXPECT_EQ(DotsPerUnit(c.Unit, c.Dpi), c.Dots) << c.Unit << " at " << c.Dpi;
  EXPECT_EQ(RoundEven(2.5), 2);
  EXPECT_EQ(RoundEven(3.5), 4);
  EXPECT_EQ(RoundEven(-2.5), -2);
}

class LocaleNumbersTest : public ::testing::Test {
 protected:
  void TearDown() override { QLocale::setDefault(saved); }
  QLocale saved;
};

TEST_F(LocaleNumbersTest, TheUserLocaleSeparatesDecimalsAndNeverGroups) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(WriteLocaleNumber(1.5), "1,5");
  EXPECT_EQ(WriteLocaleNumber(1.0 / 3.0), "0,333333333333333");
  EXPECT_EQ(WriteLocaleNumber(4960), "4960");
  EXPECT_EQ(WriteLocaleNumber(-236), "-236");
  EXPECT_DOUBLE_EQ(ReadLocaleNumber("2,5"), 2.5);
  EXPECT_DOUBLE_EQ(ReadLocaleNumber("4960"), 4960.0);
  EXPECT_THROW(ReadLocaleNumber("4.960"), EConvertError);  // a group separator is no number here

  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(WriteLocaleNumber(14.533898305084746), "14.5338983050847");
  EXPECT_EQ(WriteLocaleNumber(12345678), "12345678");
  EXPECT_DOUBLE_EQ(ReadLocaleNumber("0.25"), 0.25);
  for (const char* text : {"", "abc", "1,000", "2 cm"}) {
    try {
      ReadLocaleNumber(text);
      ADD_FAILURE() << "read '" << text << "'";
    } catch (const EConvertError& failure) {
      EXPECT_EQ(failure.Message, "'" + std::string(text) + "' is not a valid floating point value");
    }
  }
}

TEST(PrintPreviewTest, TheA4PaperAt600DpiIsCentredInThePanel) {
  const TPreviewLayout layout = LayoutPrintPreview(kA4At600, {640, 480}, {});
  EXPECT_EQ(layout.Step, 70);
  EXPECT_EQ(layout.Paper, QRect(28, 14, 71, 100));
  // 640 x 480 at 100 %: 9 x 7 preview pixels, at the paper's corner.
  EXPECT_EQ(layout.Image, QRect(28, 14, 9, 7));
  EXPECT_EQ(layout.Scale, 100);
}

TEST(PrintPreviewTest, OffsetsPlaceTheImageAndShowInTheUnit) {
  struct Case { int Unit; double TopDots, LeftDots; double Top, Left; QPoint ImageAt; };
  const Case cases[] = {
      {puCm, 472, 236, 2.0, 1.0, {28 + 3, 14 + 7}},           // 2 cm down: 472 dots, 6.74 steps
      {puInch, 600, 300, 1.0, 0.5, {28 + 4, 14 + 9}},
      {-1, 2, 0, 2.0, 0.0, {28, 14}},                         // no unit: printer dots
      {puPixels, 1400, 700, 1400.0, 700.0, {28 + 10, 14 + 20}},
  };
  for (const Case& c : cases) {
    TPageSetup setup;
    setup.Unit = c.Unit;
    setup.TopOffsetDots = c.TopDots;
    setup.LeftOffsetDots = c.LeftDots;
    const TPreviewLayout layout = LayoutPrintPreview(kA4At600, {640, 480}, setup);
    EXPECT_DOUBLE_EQ(layout.Top, c.Top) << c.Unit;
    EXPECT_DOUBLE_EQ(layout.Left, c.Left) << c.Unit;
    EXPECT_EQ(layout.Image.topLeft(), c.ImageAt) << c.Unit;
  }
  // The same place in another unit: the numbers change by dpi / round(dpi / 2.54), not 2.54.
  TPageSetup cm;
  cm.Unit = puCm;
  cm.TopOffsetDots = 1000;
  TPageSetup inch = cm;
  inch.Unit = puInch;
  EXPECT_DOUBLE_EQ(LayoutPrintPreview(kA4At600, {640, 480}, cm).Top /
                       LayoutPrintPreview(kA4At600, {640, 480}, inch).Top,
                   600.0 / 236.0);
}

TEST(PrintPreviewTest, CentringReadsTheOffsetsBackInWholePreviewSteps) {
  TPageSetup setup;
  setup.CenterOnPage = true;
  setup.Unit = puCm;
  setup.TopOffsetDots = 5000;  // ignored while centred
  const TPreviewLayout layout = LayoutPrintPreview(kA4At600, {640, 480}, setup);
  EXPECT_EQ(layout.Image, QRect(28 + 31, 14 + 46, 9, 7));
  EXPECT_DOUBLE_EQ(layout.Top, 46 * 70 / 236.0);
  EXPECT_DOUBLE_EQ(layout.Left, 31 * 70 / 236.0);
  EXPECT_EQ(layout.Scale, 100);

  setup.Scale = 2000;  // larger than the paper: centred all the same, the offsets negative
  const TPreviewLayout large = LayoutPrintPreview(kA4At600, {640, 480}, setup);
  EXPECT_EQ(large.Image, QRect(28 + (71 - 183) / 2, 14 + (100 - 137) / 2, 183, 137));
  EXPECT_LT(large.Left, 0.0);
}

// Fitting takes the smaller of the two ratios, from the sizes in dots, and always centres.
TEST(PrintPreviewTest, FitToPageKeepsBothSidesOnThePaper) {
  struct Case { const char* Name; TPrinterPage Page; QSize Image; int Scale; QRect Shape; };
  const Case cases[] = {
      // A landscape image on a portrait page fits the widths: 4960 / 640 = 7.75.
      {"landscape on portrait", kA4At600, {640, 480}, 775, {28, 14 + 23, 71, 53}},
      // A square one too.
      {"square on portrait", kA4At600, {500, 500}, 992, {28, 14 + 14, 71, 71}},
      // A portrait one fits the heights: 7016 / 1000 = 7.016.
      {"portrait on portrait", kA4At600, {400, 1000}, 702, {28 + 15, 14, 40, 100}},
      // Wider than tall, but less so than the page: matching the widths alone would run
      // 6314 dots down a 4960-dot page; the heights bound it instead.
      {"almost square on landscape", kA4LandscapeAt600, {1000, 900}, 551, {14 + 10, 28, 79, 71}},
      // A tiny image is enlarged only to the largest scale the field holds, and shown so.
      {"tiny", kA4At600, {4, 3}, 10000, {28 + 32, 14 + 48, 6, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPageSetup setup;
    setup.FitToPage = true;
    setup.Scale = 100;  // not looked at
    const TPreviewLayout layout = LayoutPrintPreview(c.Page, c.Image, setup);
    EXPECT_EQ(layout.Scale, c.Scale);
    EXPECT_EQ(layout.Image, c.Shape);
    EXPECT_TRUE(layout.Paper.contains(layout.Image));
    // What prints at that scale stays on the page to within the percent's rounding.
    EXPECT_LE(RoundEven(c.Scale * c.Image.width() / 100.0), c.Page.Width + c.Image.width() / 200 + 1);
    EXPECT_LE(RoundEven(c.Scale * c.Image.height() / 100.0), c.Page.Height + c.Image.height() / 200 + 1);
  }
}

TEST(PrintPreviewTest, APageUnderAHundredDotsStillHasAStep) {
  const TPreviewLayout layout = LayoutPrintPreview({60, 90, 72, 72}, {30, 30}, {});
  EXPECT_EQ(layout.Step, 1);
  EXPECT_EQ(layout.Paper, QRect(34, 19, 60, 90));
  EXPECT_EQ(layout.Image, QRect(34, 19, 30, 30));
}

}  // namespace
}  // namespace lumra
