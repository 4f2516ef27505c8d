// Lumra: the format library first, then the application and its windows.
#include <QApplication>
#include <QStringList>

#include "imaging/raster_formats.h"
#include "viewer/main_form.h"
#include "viewer/warning_box.h"

namespace {

// Stops the format library after every window is gone, on every way out of main.
class FormatLibrary {
 public:
  FormatLibrary() {
    lumra::StartFormatLibrary();
    lumra::SetWarningHandler(lumra::ShowWarningBox);
  }
  ~FormatLibrary() { lumra::StopFormatLibrary(); }
  FormatLibrary(const FormatLibrary&) = delete;
  FormatLibrary& operator=(const FormatLibrary&) = delete;
};

}  // namespace

int main(int argc, char* argv[]) {
  FormatLibrary formats;
  QApplication application(argc, argv);
  QApplication::setApplicationName("Lumra");

  lumra::TMainForm mainForm;
  // Qt has taken its own options out of the arguments; the first one left names the image.
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) mainForm.CommandLineFile = arguments[1].toStdString();
  mainForm.CreateSetupForm();
  mainForm.CreateAboutBox();
  // The directory picker comes with the configuration dialog.
  mainForm.CreateSlideShowForm();
  mainForm.show();
  return QApplication::exec();
}
