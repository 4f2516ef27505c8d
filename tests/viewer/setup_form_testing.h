// The configuration dialog under test: made by its main window, which is on screen, and shown
// through the main window's menu command as the user shows it.
#pragma once

#include <QAction>

#include "config/configur.h"
#include "tests/viewer/viewer_testing.h"

namespace lumra::testing {

class SetupDialogTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    form->CreateSetupForm();
    ShowForm();
  }

  TSetupForm& Setup() const { return *form->SetupForm; }
  void ShowSetup() {
    form->setuplumra->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Setup()));
  }
};

}  // namespace lumra::testing
