// The desktop's open dialog behind the dialogs seam, worked from inside as a user would: a
// dialog for several files hands back every name, and takes new names only when asked to.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <gmock/gmock.h>

#include <functional>

#include "platform/dialogs.h"
#include "tests/support/test_files.h"

namespace lumra::testing {
namespace {

// Shows the desktop's open dialog; once it is up, the user types the names and presses Open.
// A box the dialog raises about them is answered and the dialog then cancelled.
struct TypedNames {
  bool Chosen = false;
  bool Refused = false;  // the dialog said a name does not exist
};
TypedNames TypeIntoOpenDialog(TFileDialogRequest& request, const QString& typed) {
  TypedNames result;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no file dialog";
      return;
    }
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
    QTimer::singleShot(0, dialog, [&result, dialog] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        result.Refused = true;
        box->accept();
      }
      dialog->reject();
    });
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);  // "Open"
  });
  result.Chosen = Dialogs().OpenFileDialog(request);
  return result;
}

TEST(DesktopFileDialog, SeveralNewNamesAreTakenOnlyWhenTheyNeedNotExist) {
  const ScratchDir folder;
  TFileDialogRequest request;
  request.Filter = "Pictures|*.tga;*.bmp";
  request.InitialDir = folder.Path().string();
  request.AllowMultiSelect = true;
  const QString typed = "\"new one.tga\" \"two.bmp\"";

  const TypedNames mustExist = TypeIntoOpenDialog(request, typed);
  EXPECT_FALSE(mustExist.Chosen);
  EXPECT_TRUE(mustExist.Refused);

  request.MustExist = false;
  const TypedNames newNames = TypeIntoOpenDialog(request, typed);
  EXPECT_TRUE(newNames.Chosen);
  EXPECT_FALSE(newNames.Refused);
  EXPECT_THAT(request.FileNames, ::testing::UnorderedElementsAre(folder.File("new one.tga"), folder.File("two.bmp")));
  EXPECT_EQ(request.FileName, request.FileNames.front());
}

}  // namespace
}  // namespace lumra::testing
