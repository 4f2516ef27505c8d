// The viewer tests run their windows on one application object, with the format library
// started as the program starts it.
#include <QApplication>

#include <gmock/gmock.h>

#include "imaging/raster_formats.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleMock(&argc, argv);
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
