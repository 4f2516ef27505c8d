// The dialogs seam as the windows use it, and handing a document to the desktop's opener.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "platform/shell.h"
#include "tests/support/test_files.h"
#include "tests/viewer/fake_opener.h"

namespace lumra::testing {
namespace {

TEST(DialogsSeam, RecordsBoxesAndSoundsInOrderAndAnswersFromTheScript) {
  TScriptedDialogs dialogs;
  // While use lives, the seam's calls go to the scripted dialogs; it is declared after dialogs, so
  // it is destroyed first.
  TDialogsOverride use(dialogs);
  // One scripted answer, so only the first box takes it and the second box falls back to its first
  // button.
  dialogs.BoxAnswers.push_back(mrNo);
  MessageBeep(skExclamation);
  EXPECT_EQ(MessageDlg("Save it?", mtConfirmation, {mbYes, mbNo, mbCancel}), mrNo);
  EXPECT_EQ(MessageDlg("Really?", mtConfirmation, {mbYes, mbNo}), mrYes);  // unscripted: first button
  ShowMessage("Bad File");

  // The beep and three boxes make four events; Boxes() keeps only the box events, so boxes[2] is
  // the ShowMessage.
  ASSERT_EQ(dialogs.Events.size(), 4u);
  EXPECT_EQ(dialogs.Events[0].Kind, TScriptedDialogs::TEvent::ekBeep);
  EXPECT_EQ(dialogs.Events[0].Sound, skExclamation);
  const std::vector<TMessageBoxRequest> boxes = dialogs.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  // A confirmation box given no caption gets Confirm.
  EXPECT_EQ(boxes[0].Caption, "Confirm");
  EXPECT_EQ(boxes[0].Icon, mtConfirmation);
  EXPECT_EQ(boxes[0].Buttons, (TMsgDlgButtons{mbYes, mbNo, mbCancel}));
  // The ShowMessage text passes through unchanged, with the custom icon rather than a confirmation
  // one.
  EXPECT_EQ(boxes[2].Text, "Bad File");
  EXPECT_EQ(boxes[2].Caption, "Lumra");  // the application's title
  EXPECT_EQ(boxes[2].Icon, mtCustom);
}

TEST(DialogsSeam, FileDialogsTakeScriptedNames) {
  TScriptedDialogs dialogs;
  TDialogsOverride use(dialogs);
  // Answers are taken in order, one per dialog: the save takes the path, the first open the empty
  // string, and the second open finds none left.
  dialogs.FileAnswers = {"/tmp/out.tga", ""};
  TFileDialogRequest request;
  request.Filter = "Targa|*.tga";
  EXPECT_TRUE(Dialogs().SaveFileDialog(request));
  EXPECT_EQ(request.FileName, "/tmp/out.tga");
  EXPECT_FALSE(Dialogs().OpenFileDialog(request));  // an empty answer cancels
  EXPECT_FALSE(Dialogs().OpenFileDialog(request));  // and so does running out of answers
  // Each dialog call is recorded, the cancelled ones too, with the request's filter as passed.
  ASSERT_EQ(dialogs.Events.size(), 3u);
  EXPECT_EQ(dialogs.Events[0].Kind, TScriptedDialogs::TEvent::ekSaveDialog);
  EXPECT_EQ(dialogs.Events[0].File.Filter, "Targa|*.tga");
}

// The real save dialog, driven as a user does: pick a type, type a bare name, accept.
std::string SaveThroughDesktopDialog(const std::string& folder, const QString& typeEntry, const QString& name) {
  // A zero-delay timer runs once the modal dialog's own event loop is going, that is after
  // SaveFileDialog has shown it.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    // findText gives -1 for an entry that is not in the drop-down, which the assertion below
    // reports.
    const int entry = types->findText(typeEntry);
    ASSERT_GE(entry, 0);
    while (types->currentIndex() != entry)  // arrow keys, as a user picks the type
      QTest::keyClick(types, types->currentIndex() < entry ? Qt::Key_Down : Qt::Key_Up);
    auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
    nameField->setText(name);
    // Return in the name field accepts the dialog, as the Save button would.
    QTest::keyClick(nameField, Qt::Key_Return);
  });
  TFileDialogRequest request;
  // Description and pattern alternate between bars: two types, bitmap first.
  request.Filter = "Windows Bitmap (*.bmp)|*.bmp|Truevision Targa (*.tga)|*.tga";
  request.DefaultExt = "bmp";
  request.InitialDir = folder;
  // A cancelled dialog gives the empty string, which no expectation below matches.
  if (!Dialogs().SaveFileDialog(request)) return "";
  return std::filesystem::path(request.FileName).filename().string();
}

TEST(DesktopSaveDialog, ABareNameTakesTheChosenTypesExtension) {
  ScratchDir dir;
  // Targa is the second type, so a bare name takes .tga rather than DefaultExt's bmp.
  EXPECT_EQ(SaveThroughDesktopDialog(dir.Path().string(), "Truevision Targa (*.tga)", "scan"), "scan.tga");
  EXPECT_EQ(SaveThroughDesktopDialog(dir.Path().string(), "Windows Bitmap (*.bmp)", "scan"), "scan.bmp");
  EXPECT_EQ(SaveThroughDesktopDialog(dir.Path().string(), "Truevision Targa (*.tga)", "scan.bmp"), "scan.bmp");  // typed: kept
}

TEST(ShellOpen, HandsTheTextOverAsOneArgumentNeverToAShell) {
  FakeOpener opener;
  // Every piece is shell syntax: a separator, both forms of command substitution, quotes, a pipe
  // and a redirect; had a shell run it, touch would have made the pwned folder.
  const std::string hostile = "my file; touch " + opener.Folder("pwned") + " $(id) `id` \"q\" 'q' | x > y";
  ASSERT_TRUE(ShellOpen(hostile, "--ignored", "/tmp", SW_SHOWNORMAL));
  // The fake opener writes its working folder and then one line per argument: /tmp, then the whole
  // text as a single line, with no trace of --ignored.
  EXPECT_EQ(opener.Record(), "/tmp\n" + hostile + "\n");
  EXPECT_FALSE(std::filesystem::exists(opener.Folder("pwned")));
}

TEST(ShellOpen, ReportsAnOpenerThatCannotStart) {
  // The opener is a process-wide setting, so it is put back afterwards for the other tests.
  const std::string previous = ShellOpener();
  SetShellOpener("/nonexistent/opener");
  // A program that does not exist cannot start, and ShellOpen reports that as false.
  EXPECT_FALSE(ShellOpen("https://example.invalid/", "", "", SW_SHOWNORMAL));
  SetShellOpener(previous);
}

}  // namespace
}  // namespace lumra::testing
