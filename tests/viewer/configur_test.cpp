// The configuration dialog: its controls hold the settings, Cancel puts back what they held
// at the show, OK applies the colour, and it is laid out at any font size.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QToolButton>

#include <gmock/gmock.h>

#include "config/color_picker.h"
#include "config/configur.h"
#include "config/extra_formats.h"
#include "tests/viewer/setup_form_testing.h"

namespace lumra::testing {
namespace {

class SetupFormTest : public SetupDialogTest {
 protected:
  std::string Caption() const { return Setup().windowTitle().toStdString(); }

  ScratchDir registry;
  // Points LUMRA_REGISTRY_DIR into the scratch folder. It is declared after registry because
  // members are built in declaration order and this initializer calls registry.File.
  ScopedEnvironment useRegistry{"LUMRA_REGISTRY_DIR", registry.File("registry")};
};

TEST_F(SetupFormTest, EveryControlIsThereByNameAndLaterWorkWaitsGreyed) {
  for (const char* name :
       {"PageControl1", "Button1", "Button2", "Label5", "GroupBox2", "Label1", "cb1", "GroupBox3", "UseScanner",
        "srcSelect", "dscbutt", "Label4", "GroupBox1", "Autoslide", "Label2", "SlideDelay", "fitslides", "loop",
        "showpath", "useplaylist", "randplaylist", "Panel2", "PlayList", "ToolBar1", "PLload", "PLsave", "PLaddDir",
        "PLaddfile", "Pldelfile", "PLclear", "entries", "Label3", "Label7", "JPEGquality", "JPEGGray", "JPEGProEnc",
        "AssocList", "SelAllAsoc", "selNoneAsoc", "AsocImages", "Label6", "GroupBox4", "prFitToPg", "Label9", "prScale",
        "prCenterOnPg", "Label10", "prTop", "Label11", "prLeft", "Label12", "prUnit", "Button5", "Panel3", "prPaper",
        "prImage", "prNoPrinter"})
    EXPECT_NE(Setup().findChild<QWidget*>(name), nullptr) << name;
  // srcSelect is the only control listed as waiting greyed until scanning is ticked.
  for (QWidget* later : std::initializer_list<QWidget*>{Setup().srcSelect})
    EXPECT_FALSE(later->isEnabled()) << later->objectName().toStdString();
  // The design's twenty entries and the extra formats', sorted.
  EXPECT_EQ(Setup().AssocList->count(), 20 + static_cast<int>(std::size(ExtraFormats)));
  for (const char* entry : {"Autodesk Images (*.cel;*.pic)", "Portable Network Graphics (*.png)"})
    EXPECT_EQ(Setup().AssocList->findItems(entry, Qt::MatchExactly).size(), 1) << entry;
  // Strictly less than its predecessor means the entries are both sorted and free of duplicates.
  for (int row = 1; row < Setup().AssocList->count(); ++row)
    EXPECT_LT(Setup().AssocList->item(row - 1)->text(), Setup().AssocList->item(row)->text());
  EXPECT_EQ(Setup().prUnit->currentIndex(), -1);
  EXPECT_EQ(Setup().prUnit->currentText(), "pixels");
  EXPECT_EQ(Setup().prTop->text(), "0");
  EXPECT_EQ(Setup().SlideDelay->toolTip(), "Set Delay between slides in seconds");
  EXPECT_EQ(Setup().PLload->toolTip(), "Load Playlist");
  EXPECT_EQ(Setup().cb1->Popup()->CustomButton()->text(), "More colors...");
  EXPECT_FALSE(Setup().isVisible());  // created hidden
  // The caption without a page name is checked before the first show; once shown, the caption
  // carries the page name.
  EXPECT_EQ(Caption(), "Lumra - Configure");

  // The menu item and its tool button open it, not modally.
  EXPECT_TRUE(form->setuplumra->isEnabled());
  EXPECT_TRUE(form->CfgBtn->isEnabled());
  form->CfgBtn->click();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Setup()));
  EXPECT_FALSE(Setup().isModal());
  // The shown dialog has at least this size.
  EXPECT_GE(Setup().width(), 457);
  EXPECT_GE(Setup().height(), 340);
  EXPECT_EQ(Caption(), "Lumra - General");
}

TEST_F(SetupFormTest, CancelPutsEachControlBackWithItsHandlersEffects) {
  TSetupForm& s = Setup();
  // Neighbouring values differ at the show, so that a value put back into another's place shows.
  const std::vector<QCheckBox*> boxes{s.Autoslide, s.loop,       s.fitslides, s.useplaylist, s.randplaylist,
                                      s.showpath,  s.JPEGProEnc, s.JPEGGray,  s.prFitToPg,   s.prCenterOnPg,
                                      s.PlayAnimations, s.ColorManagement, s.Checkerboard};
  // Alternates unticked and ticked from index 0, so Autoslide (0) starts off, prFitToPg (8) off
  // and prCenterOnPg (9) on.
  for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->setChecked(i % 2 == 1);
  s.SlideDelay->setValue(9);
  s.PreloadImages->setValue(5);
  s.JPEGquality->setValue(60);
  s.prScale->setValue(150);
  s.prTop->setText("1.5");
  s.prLeft->setText("2.5");
  // The offsets in dots are set directly, so Cancel must restore fields as well as controls.
  s.TopOffsetDots = 354.0;
  s.LeftOffsetDots = 590.0;
  // The show records every value that Cancel later puts back.
  ShowSetup();
  EXPECT_FALSE(s.SlideDelay->isEnabled());
  EXPECT_EQ(s.Label7->text(), "Compression Quality (60%)");

  // Inverting each box runs its handler, turning on Autoslide and prFitToPg and turning off
  // prCenterOnPg.
  for (QCheckBox* box : boxes) box->setChecked(!box->isChecked());
  s.SlideDelay->setValue(20);
  s.PreloadImages->setValue(0);
  s.JPEGquality->setValue(1);
  s.prScale->setValue(400);
  s.prTop->setText("3");
  s.prLeft->setText("4");
  s.TopOffsetDots = 1.0;
  s.LeftOffsetDots = 2.0;
  EXPECT_TRUE(s.SlideDelay->isEnabled());  // automatic slides on
  EXPECT_EQ(s.Label7->text(), "Compression Quality (1%)");
  // isEnabledTo is judged relative to GroupBox4, so the state of the group itself does not matter.
  EXPECT_FALSE(s.prScale->isEnabledTo(s.GroupBox4));  // fit to page on
  EXPECT_TRUE(s.prTop->isEnabledTo(s.GroupBox4));     // no longer centred

  // Button1 is the Cancel button; the checks below also need the restored values to rerun the
  // dependent states.
  s.Button1->click();
  EXPECT_FALSE(s.isVisible());
  for (size_t i = 0; i < boxes.size(); ++i)
    EXPECT_EQ(boxes[i]->isChecked(), i % 2 == 1) << boxes[i]->objectName().toStdString();
  EXPECT_EQ(s.SlideDelay->value(), 9);
  EXPECT_EQ(s.PreloadImages->value(), 5);
  EXPECT_EQ(s.JPEGquality->value(), 60);
  EXPECT_EQ(s.prScale->value(), 150);
  EXPECT_EQ(s.prTop->text(), "1.5");
  EXPECT_EQ(s.prLeft->text(), "2.5");
  EXPECT_EQ(s.TopOffsetDots, 354.0);
  EXPECT_EQ(s.LeftOffsetDots, 590.0);
  EXPECT_FALSE(s.SlideDelay->isEnabled());
  EXPECT_EQ(s.Label7->text(), "Compression Quality (60%)");
  EXPECT_TRUE(s.prScale->isEnabledTo(s.GroupBox4));
  EXPECT_FALSE(s.prTop->isEnabledTo(s.GroupBox4));
}

TEST_F(SetupFormTest, ScanningTickedStaysOnAfterCancelWithTheAcquireCommand) {
  ShowSetup();
  EXPECT_FALSE(form->Aquire1->isEnabled());
  Setup().UseScanner->click();
  EXPECT_TRUE(form->Aquire1->isEnabled());
  EXPECT_TRUE(form->AquireButton->isEnabled());
  EXPECT_TRUE(Setup().srcSelect->isEnabled());
  Setup().Button1->click();
  // Unlike the other settings, the scanner tick and the acquire commands survive Cancel.
  EXPECT_TRUE(Setup().UseScanner->isChecked());
  EXPECT_TRUE(form->Aquire1->isEnabled());
  // setChecked fires the handler, which greys the acquire button and the source selector again.
  Setup().UseScanner->setChecked(false);
  EXPECT_FALSE(form->AquireButton->isEnabled());
  EXPECT_FALSE(Setup().srcSelect->isEnabled());
}

TEST_F(SetupFormTest, OnlyOkAppliesThePickedColour) {
  const QColor teal(0, 128, 128);
  ShowSetup();
  EXPECT_EQ(Setup().cb1->SelectedColor(), QColor(Qt::black));
  Setup().cb1->SetSelectedColor(teal);
  // Closing by the close box leaves the scroll pane's colour untouched.
  Setup().close();  // the close box
  EXPECT_EQ(BackgroundColor(*form->ScrollBox1), QColor(Qt::black));
  ShowSetup();
  EXPECT_EQ(Setup().cb1->SelectedColor(), QColor(Qt::black));  // the pane's colour again

  Setup().cb1->SetSelectedColor(teal);
  Setup().Button2->click();
  EXPECT_FALSE(Setup().isVisible());
  EXPECT_EQ(BackgroundColor(*form->ScrollBox1), teal);
  // Grabbing the viewport shows that the new colour is really painted, not only set.
  EXPECT_EQ(form->ScrollBox1->viewport()->grab().toImage().pixelColor(5, 5), teal);
}

TEST_F(SetupFormTest, ThePaletteIsWorkedByKeysAndTheExtraEntryAsksForAnyColour) {
  ShowSetup();
  TColorPickerButton& picker = *Setup().cb1;
  picker.click();
  TColorPalettePopup& palette = *picker.Popup();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));
  EXPECT_EQ(QApplication::focusWidget(), palette.Swatch(0));  // black, the colour shown
  // From swatch 0, one Down and four Rights land on swatch 12, the teal chosen below.
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right})
    QTest::keyClick(QApplication::focusWidget(), key);
  EXPECT_EQ(QApplication::focusWidget(), palette.Swatch(12));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(palette.isVisible());
  EXPECT_EQ(picker.SelectedColor(), QColor(0x00, 0x80, 0x80));

  std::optional<QColor> answer = QColor(1, 2, 3);
  QColor asked;
  // This hook stands in for a colour dialog: it receives the current colour and returns an empty
  // optional when cancelled.
  picker.ChooseCustomColor = [&](const QColor& current) {
    asked = current;
    return answer;
  };
  picker.click();
  palette.CustomButton()->click();
  EXPECT_EQ(asked, QColor(0x00, 0x80, 0x80));
  EXPECT_EQ(picker.SelectedColor(), QColor(1, 2, 3));
  answer.reset();  // the colour dialog cancelled
  // An empty answer leaves the selected colour as it was.
  palette.CustomButton()->click();
  EXPECT_EQ(picker.SelectedColor(), QColor(1, 2, 3));
}

TEST_F(SetupFormTest, TheCaptionFollowsThePageAndThePageIsKeptBetweenShows) {
  ShowSetup();
  EXPECT_EQ(Caption(), "Lumra - General");
  Setup().PageControl1->setCurrentWidget(Setup().Slideshow);
  EXPECT_EQ(Caption(), "Lumra - Slideshow");
  Setup().PageControl1->setCurrentWidget(Setup().Printing);
  EXPECT_EQ(Caption(), "Lumra - Printing");
  Setup().Button2->click();
  ShowSetup();
  // The page current at OK is still current at the next show, and the caption follows it.
  EXPECT_EQ(Setup().PageControl1->currentWidget(), Setup().Printing);
  EXPECT_EQ(Caption(), "Lumra - Printing");
}

TEST_F(SetupFormTest, ShowingSetsTheDependentStatesAndTheQualityLabel) {
  {
    // Set without their handlers, as nothing but the show then puts the dependants right.
    const QSignalBlocker quietSlides(Setup().Autoslide);
    const QSignalBlocker quietScanner(Setup().UseScanner);
    const QSignalBlocker quietQuality(Setup().JPEGquality);
    Setup().Autoslide->setChecked(true);
    Setup().UseScanner->setChecked(true);
    Setup().JPEGquality->setValue(1);
  }
  // Without their handlers, SlideDelay stays greyed until ShowSetup recomputes it.
  EXPECT_FALSE(Setup().SlideDelay->isEnabled());
  ShowSetup();
  EXPECT_TRUE(Setup().SlideDelay->isEnabled());
  EXPECT_TRUE(Setup().srcSelect->isEnabled());
  EXPECT_EQ(Setup().Label7->text(), "Compression Quality (1%)");
  Setup().Autoslide->setChecked(false);
  EXPECT_FALSE(Setup().SlideDelay->isEnabled());
  Setup().JPEGquality->setValue(85);
  EXPECT_EQ(Setup().Label7->text(), "Compression Quality (85%)");
}

TEST_F(SetupFormTest, EnterAndEscapeNeitherConfirmNorCancel) {
  ShowSetup();
  Setup().fitslides->setChecked(true);
  for (QWidget* focus : std::initializer_list<QWidget*>{Setup().Button2, Setup().Button1, Setup().fitslides}) {
    focus->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(focus, key);
  }
  EXPECT_TRUE(Setup().isVisible());
  EXPECT_TRUE(Setup().fitslides->isChecked());
  // Space presses Button1, the Cancel button, which unticks fitslides again.
  QTest::keyClick(Setup().Button1, Qt::Key_Space);  // a focused button is pressed with Space
  EXPECT_FALSE(Setup().isVisible());
  EXPECT_FALSE(Setup().fitslides->isChecked());
}

// The named controls that Tab reaches from the page tabs on, in order, until it comes back.
std::vector<std::string> TabOrder(TSetupForm& setup) {
  // Walks the focus chain from the tab bar until it returns there, keeping only widgets Tab can
  // reach.
  std::vector<std::string> order;
  QWidget* tabs = setup.PageControl1->tabBar();
  for (QWidget* widget = tabs->nextInFocusChain(); widget != tabs; widget = widget->nextInFocusChain()) {
    const bool reachable = (widget->focusPolicy() & Qt::TabFocus) && widget->focusProxy() == nullptr &&
                           widget->isEnabled() && widget->isVisibleTo(&setup);
    // Internal children named "qt_…" count as their parent control.
    QWidget* control = widget->objectName().startsWith("qt_") ? widget->parentWidget() : widget;  // a field's editor
    // Consecutive repeats are dropped, since a control and its editor can both be in the chain.
    if (reachable && !control->objectName().isEmpty() && (order.empty() || order.back() != control->objectName().toStdString()))
      order.push_back(control->objectName().toStdString());
  }
  return order;
}

TEST_F(SetupFormTest, TabGoesThroughEachPageInReadingOrderThenToTheButtons) {
  // Autoslide is ticked so that SlideDelay is enabled and appears in the Tab order.
  Setup().Autoslide->setChecked(true);
  ShowSetup();
  using ::testing::ElementsAre;
  EXPECT_THAT(TabOrder(Setup()), ElementsAre("cb1", "PlayAnimations", "ColorManagement", "Checkerboard", "PreloadImages",
                                             "UseScanner", "dscbutt", "Button2", "Button1"));
  Setup().PageControl1->setCurrentWidget(Setup().Slideshow);
  EXPECT_THAT(TabOrder(Setup()), ElementsAre("Autoslide", "SlideDelay", "fitslides", "loop", "showpath", "useplaylist",
                                             "randplaylist", "PlayList", "Button2", "Button1"));
  Setup().PageControl1->setCurrentWidget(Setup().FileOptions);
  EXPECT_THAT(TabOrder(Setup()), ElementsAre("PageControl2", "JPEGquality", "JPEGGray", "JPEGProEnc", "Button2", "Button1"));
}

// Every named control of every page lies inside its parent, clear of its group's title, at no
// less than the size its content needs, and clear of its named siblings.
void ExpectLaidOut(TSetupForm& setup, QTabWidget& pages) {
  for (int page = 0; page < pages.count(); ++page) {
    pages.setCurrentIndex(page);
    // Processing events lets the newly current page finish its layout before geometries are read.
    QApplication::processEvents();
    SCOPED_TRACE(pages.tabText(page).toStdString());
    std::vector<QWidget*> named;
    for (QWidget* widget : setup.findChildren<QWidget*>()) {
      // Skips unnamed and qt_ internal widgets, hidden ones and separate windows such as popups.
      if (widget->objectName().isEmpty() || widget->objectName().startsWith("qt_") || !widget->isVisibleTo(&setup) ||
          widget->isWindow())
        continue;
      named.push_back(widget);
    }
    for (QWidget* widget : named) {
      const std::string name = widget->objectName().toStdString();
      QWidget* parent = widget->parentWidget();
      if (parent == setup.Panel3) continue;  // the page preview's shapes overlap by design
      EXPECT_TRUE(parent->rect().contains(widget->geometry())) << name;
      // A label that does not wrap needs its full sizeHint to show its text uncut; other widgets
      // need only minimumSizeHint.
      const QSize needed = qobject_cast<QLabel*>(widget) != nullptr && !qobject_cast<QLabel*>(widget)->wordWrap()
                               ? widget->sizeHint()
                               : widget->minimumSizeHint();
      EXPECT_GE(widget->width(), needed.width()) << name;
      EXPECT_GE(widget->height(), needed.height()) << name;
      if (auto* group = qobject_cast<QGroupBox*>(parent)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        // The title's rectangle comes from the group's own style, so the check holds for whichever
        // style is running.
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        EXPECT_FALSE(title.intersects(widget->geometry())) << name;
      }
      // Overlap is compared only between siblings of the same parent, whose geometries share one
      // coordinate system.
      for (QWidget* other : named) {
        if (other != widget && other->parentWidget() == parent) {
          EXPECT_FALSE(other->geometry().intersects(widget->geometry()))
              << name << " and " << other->objectName().toStdString();
        }
      }
    }
  }
}

TEST_F(SetupFormTest, ThePagesAreLaidOutAtTheDefaultAndAtALargerFont) {
  const QFont normal = QApplication::font();
  int normalHeight = 0;
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    QFont font = normal;
    // Qt gives pointSizeF() as -1 when the font size is set in pixels, so the pixel size is scaled
    // instead.
    if (normal.pointSizeF() > 0) {
      font.setPointSizeF(normal.pointSizeF() * scale);
    } else {
      font.setPixelSize(static_cast<int>(normal.pixelSize() * scale));
    }
    QApplication::setFont(font);
    // A fresh dialog is built after setFont so that it lays out at the new size.
    TSetupForm setup({form.get(), form->ScrollBox1, form->Aquire1, {}, {}});
    setup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&setup));
    ExpectLaidOut(setup, *setup.PageControl1);
    setup.PageControl1->setCurrentWidget(setup.FileOptions);
    setup.PageControl2->setCurrentWidget(setup.AssocSheet);
    ExpectLaidOut(setup, *setup.PageControl2);
    // The height at scale 1.0 is kept for the 1.5 pass to compare against.
    if (scale == 1.0) normalHeight = setup.height();
    if (scale > 1.0) {
      EXPECT_GT(setup.height(), normalHeight);  // the dialog grew with its texts
    }
  }
  // Restores the application font so that later tests start at the normal size.
  QApplication::setFont(normal);
}

}  // namespace
}  // namespace lumra::testing
