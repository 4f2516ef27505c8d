// A main window under test: scripted dialogs, the fixtures of tests/data/viewer, and the
// process's current folder put back afterwards (the file list changes it).
#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QMenu>
#include <QTimer>

#include "platform/dialogs.h"
#include "platform/warnings.h"
#include "tests/support/test_files.h"
#include "viewer/image_control.h"
#include "viewer/main_form.h"
#include "viewer/warning_box.h"

namespace lumra::testing {

inline std::string ViewerData(const std::string& name) { return DataFile("viewer/" + name); }

// Runs the window's events until the open under way has put its picture on view: the file is
// decoded on another thread, and its hand-over arrives as an event.
inline void WaitForOpen(const TMainForm& form) {
  while (form.Opening()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The four colours of the quadrants fixture (80 x 60), each quadrant 40 x 30.
inline constexpr QRgb kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;

// The program's warning boxes for load warnings, as long as the object lives.
class WarningBoxes {
 public:
  WarningBoxes() : previous_(SetWarningHandler(ShowWarningBox)) {}
  ~WarningBoxes() { SetWarningHandler(std::move(previous_)); }
  WarningBoxes(const WarningBoxes&) = delete;
  WarningBoxes& operator=(const WarningBoxes&) = delete;

 private:
  TWarningHandler previous_;
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override { form = std::make_unique<TMainForm>(); }
  void TearDown() override {
    form.reset();
    std::filesystem::current_path(savedFolder);
  }

  // Shows the window and waits until it is laid out.
  void ShowForm() {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QApplication::processEvents();
  }
  // Lets pending layout and resize events run, as the event loop would.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  // True when a context-menu request on the widget, as a right click makes it, brings up the
  // window's pop-up menu (which is closed again at once).
  bool PopsUpMainPop(QWidget* target) {
    bool shown = false;
    QTimer::singleShot(0, form->MainPop, [&] {
      shown = form->MainPop->isVisible();
      form->MainPop->close();
    });
    const QPoint at = target->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &request);
    QApplication::processEvents();  // the check runs now when no menu did
    return shown;
  }

  std::string Caption() const { return form->windowTitle().toStdString(); }
  std::string Panel(int index) const { return form->StatusPanels[index]->text().toStdString(); }
  QImage Shown() const { return form->Image1->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  QSize ImageSize() const { return form->Image1->size(); }

  std::filesystem::path savedFolder = std::filesystem::current_path();
  TScriptedDialogs dialogs;
  TDialogsOverride useDialogs{dialogs};
  std::unique_ptr<TMainForm> form;
};

}  // namespace lumra::testing
