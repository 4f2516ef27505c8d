// The viewer tests run their windows on one application object, with the format library
// started as the program starts it.
#include <QApplication>

#include <gmock/gmock.h>

#include "imaging/raster_formats.h"
#include "tests/support/test_files.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleMock(&argc, argv);
  // No window under test reads or writes the user's own settings.
  const lumra::testing::ScratchDir home;
  const lumra::testing::ScopedEnvironment registry("LUMRA_REGISTRY_DIR", home.File("registry"));
  const lumra::testing::ScopedEnvironment config("XDG_CONFIG_HOME", home.File("config"));
  const lumra::testing::ScopedEnvironment data("XDG_DATA_HOME", home.File("data"));
  lumra::StartFormatLibrary();
  int result = 0;
  {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Lumra");
    result = RUN_ALL_TESTS();
  }
  lumra::StopFormatLibrary();
  return result;
}
