// The size of the image on view: fixed zooms, fitting to the pane, full screen.
#include <QAction>
#include <QActionGroup>
#include <QStatusBar>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QToolBar>
#include <QWheelEvent>

#include "platform/zoom.h"
#include "tests/viewer/viewer_testing.h"

namespace lumra::testing {
namespace {

// Worked cases: 100x50 in 602x522 gives min(60200/100, 52200/50) = 602; 1000x1000 gives min(60.2,
// 52.2), truncated to 52; 3x1 in 1x100 gives 33. An empty or negative size gives 100.
TEST(Zoom, FitPercentIsTheSmallerTruncatedRatio) {
  struct Case {
    int width, height, boxWidth, boxHeight, percent;
  };
  const Case cases[] = {
      {0, 0, 602, 522, 100},     // empty pane
      {100, 50, 602, 522, 602},  // small images grow until one side meets the box
      {1000, 1000, 602, 522, 52},
      {640, 480, 640, 480, 100},
      {3, 1, 1, 100, 33},
      {-5, 10, 100, 100, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitPercent(c.width, c.height, c.boxWidth, c.boxHeight), c.percent)
        << c.width << " x " << c.height << " in " << c.boxWidth << " x " << c.boxHeight;
}

// Each case is length*percent/100, with halves going to the even neighbour: 2.5 goes to 2, 1.5 to
// 2, 0.5 to 0, 3.5 to 4. Exact results such as 50 at 602% = 301 pass through unchanged.
TEST(Zoom, ScaledLengthRoundsHalvesToEven) {
  struct Case {
    int length, percent, scaled;
  };
  const Case cases[] = {{5, 50, 2}, {3, 50, 2}, {1, 50, 0}, {7, 50, 4},  {640, 300, 1920},
                        {480, 300, 1440}, {1000, 52, 520}, {100, 602, 602}, {50, 602, 301}, {0, 25, 0}};
  for (const Case& c : cases) EXPECT_EQ(ScaledLength(c.length, c.percent), c.scaled) << c.length << " at " << c.percent;
}

// The fixture works on quadrants.tga, an 80x60 picture with one colour per quadrant.
class LayoutTest : public MainFormTest {
 protected:
  void OpenQuadrants() {
    form->CurrentFileName = ViewerData("quadrants.tga");
    form->OpenImageFile(form->CurrentFileName);
    // The open runs in the background, so each open waits for it to finish before anything is
    // measured.
    WaitForOpen(*form);
  }
  QSize PaneSize() const { return form->ScrollBox1->size(); }
  // The expected fit is recomputed from the pane's current size with the same two functions, so
  // the checks hold at whatever size the window settles to.
  QSize FittedSize() const {
    const int percent = FitPercent(80, 60, PaneSize().width(), PaneSize().height());
    return {ScaledLength(80, percent), ScaledLength(60, percent)};
  }
};

TEST_F(LayoutTest, EmptyPaneReadsZeroByZeroAtAHundredPercent) {
  ShowForm();
  form->CurrentFileName = ViewerData("missing.tga");
  form->OpenImageFile(form->CurrentFileName);
  WaitForOpen(*form);
  // Fitting a 0x0 picture falls into FitPercent's empty case and gives 100%.
  form->ZoomClick(form->ZoomFit);
  EXPECT_EQ(Panel(0), "0 x 0");
  EXPECT_EQ(Panel(1), "Zoom: 100%");
  EXPECT_EQ(ImageSize(), QSize(0, 0));
}

TEST_F(LayoutTest, ZoomItemsSizeTheImageAndWriteTheStatusBar) {
  ShowForm();
  OpenQuadrants();
  struct Case {
    QAction* item;
    QSize size;
    const char* status;
  };
  // 80x60 at 25% is 20x15, and at 300% it is 240x180. Zoom100 comes last, so the check after the
  // loop expects it to be the group's checked item.
  const Case cases[] = {{form->Zoom25, {20, 15}, "Zoom: 25%"},   {form->Zoom50, {40, 30}, "Zoom: 50%"},
                        {form->Zoom200, {160, 120}, "Zoom: 200%"}, {form->Zoom300, {240, 180}, "Zoom: 300%"},
                        {form->Zoom100, {80, 60}, "Zoom: 100%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    c.item->trigger();
    EXPECT_TRUE(c.item->isChecked());
    EXPECT_EQ(ImageSize(), c.size);
    // The first panel always shows the natural size, whatever the zoom.
    EXPECT_EQ(Panel(0), "80 x 60");
    EXPECT_EQ(Panel(1), c.status);
    const QImage shown = Shown();
    // Each quadrant keeps its colour at every zoom, up to its edges.
    EXPECT_EQ(shown.pixel(0, 0), kRed);
    EXPECT_EQ(shown.pixel(c.size.width() - 1, 0), kGreen);
    EXPECT_EQ(shown.pixel(0, c.size.height() - 1), kBlue);
    EXPECT_EQ(shown.pixel(c.size.width() - 1, c.size.height() - 1), kYellow);
  }
  EXPECT_EQ(form->ZoomGroup->checkedAction(), form->Zoom100);
}

TEST_F(LayoutTest, LargeZoomScrollsThePane) {
  ShowForm();
  OpenQuadrants();
  form->resize(300, 300);
  Settle();
  form->Zoom300->trigger();
  Settle();
  EXPECT_EQ(ImageSize(), QSize(240, 180));
  // The ASSERTs guard the premise: only a pane smaller than 240x180 on both axes has scroll bars
  // to test.
  form->resize(250, 200);  // now the pane is smaller than the image
  Settle();
  ASSERT_LT(PaneSize().width(), 240);
  ASSERT_LT(PaneSize().height(), 180);
  EXPECT_GT(form->ScrollBox1->horizontalScrollBar()->maximum(), 0);

  QScrollBar* vertical = form->ScrollBox1->verticalScrollBar();
  ASSERT_GT(vertical->maximum(), 0);
  const QPointF at(10, 10);
  // An angle delta of (0, -120) is one wheel notch downwards, sent straight to the viewport.
  QWheelEvent wheel(at, form->ScrollBox1->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form->ScrollBox1->viewport(), &wheel);
  EXPECT_GT(vertical->value(), 0);  // the wheel scrolls the picture
}

TEST_F(LayoutTest, FitFollowsTheWindowAndThePaneToggles) {
  ShowForm();
  OpenQuadrants();
  form->ZoomFit->trigger();
  EXPECT_EQ(ImageSize(), FittedSize());
  // An 80x60 picture fitted to the default pane scales above 100%.
  EXPECT_GT(ImageSize().width(), 80);  // a small image grows to the pane

  form->resize(500, 400);
  Settle();
  EXPECT_EQ(ImageSize(), FittedSize());

  const int withFinder = PaneSize().width();
  form->FFHideBtnClick();
  Settle();
  EXPECT_FALSE(form->Panel2->isVisible());
  EXPECT_EQ(form->HideFileselector1->text(), "&Show File-finder");
  EXPECT_GT(PaneSize().width(), withFinder);
  EXPECT_EQ(ImageSize(), FittedSize());
  // The status is captured while the finder is hidden; only its prefix is checked later, because
  // the percentage depends on the pane.
  const QString fitStatus = QString::fromStdString(Panel(1));

  form->FFHideBtnClick();
  Settle();
  EXPECT_TRUE(form->Panel2->isVisible());
  EXPECT_EQ(form->HideFileselector1->text(), "&Hide File-finder");
  EXPECT_EQ(PaneSize().width(), withFinder);
  EXPECT_EQ(ImageSize(), FittedSize());
  EXPECT_TRUE(fitStatus.startsWith("Zoom: "));

  // Moving the splitter changes the pane without resizing the window, and the fit must follow that
  // too.
  form->Splitter2->setSizes({200, 250});  // dragging the splitter
  Settle();
  EXPECT_EQ(ImageSize(), FittedSize());
}

TEST_F(LayoutTest, FullScreenRoundTripRestoresTheWindow) {
  ShowForm();
  OpenQuadrants();
  form->ZoomFit->trigger();
  // The geometry is read only after Settle, since the window system may adjust the requested one.
  form->setGeometry(40, 50, 500, 400);
  Settle();
  const QRect before = form->geometry();
  const QSize paneBefore = PaneSize();

  form->FullScreen1->trigger();
  Settle();
  EXPECT_TRUE(form->FullScreenActive);
  EXPECT_FALSE(form->CoolBar1->isVisible());
  EXPECT_FALSE(form->StatusBar1->isVisible());
  EXPECT_TRUE(form->Panel2->isVisible());  // the file-finder stays
  EXPECT_EQ(form->FullScreen1->text(), "&Window");
  EXPECT_TRUE(form->isMaximized());
  EXPECT_GT(PaneSize().height(), paneBefore.height());
  EXPECT_EQ(ImageSize(), FittedSize());

  // Clicking the tool button must leave full screen just as the menu item does.
  form->FullScrBtn->click();  // the tool button is the same command
  Settle();
  EXPECT_FALSE(form->FullScreenActive);
  EXPECT_TRUE(form->CoolBar1->isVisible());
  EXPECT_TRUE(form->StatusBar1->isVisible());
  EXPECT_EQ(form->FullScreen1->text(), "&Full Screen");
  EXPECT_FALSE(form->isMaximized());
  // Leaving full screen restores the exact geometry and pane size of the window before it.
  EXPECT_EQ(form->geometry(), before);
  EXPECT_EQ(PaneSize(), paneBefore);
  EXPECT_EQ(ImageSize(), FittedSize());
}

TEST_F(LayoutTest, FullScreenEnteredFromAMaximisedWindowReturnsToIt) {
  ShowForm();
  // The normal geometry is saved before maximising, so showNormal can be checked against it at the
  // end.
  const QRect normal = form->geometry();
  form->showMaximized();
  Settle();
  ASSERT_TRUE(form->isMaximized());
  const QRect maximised = form->geometry();

  form->FullScreen1->trigger();
  Settle();
  EXPECT_FALSE(form->CoolBar1->isVisible());
  form->FullScreen1->trigger();
  Settle();
  // Full screen entered from a maximised window returns to the maximised state, not to the normal
  // geometry.
  EXPECT_TRUE(form->isMaximized());
  EXPECT_EQ(form->geometry(), maximised);
  EXPECT_TRUE(form->CoolBar1->isVisible());
  EXPECT_TRUE(form->StatusBar1->isVisible());

  form->showNormal();  // and the window still knows its normal place
  Settle();
  EXPECT_EQ(form->geometry(), normal);
}

}  // namespace
}  // namespace lumra::testing
