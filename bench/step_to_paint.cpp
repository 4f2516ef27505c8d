// step_to_paint: how long a step to the next image of a folder takes, from the key press to
// the end of the first repaint that draws the new picture, when the image was decoded ahead
// and when it was not.
//
//   step_to_paint [--runs N] [--fit] FOLDER
//
// Lists the folder's JPEG and PNG files in the main window's file list, opens the first file,
// then presses Page Down (the window's own shortcut, through Qt's key handling) until the last
// file, N rounds (default 3). Two modes: "ahead" with the default of three images decoded
// ahead, waiting before each press until they are decoded, as a user who looks at each image
// for a moment;
// "cold" with decoding ahead turned off, every step opening its file. The bare decode of each
// file (OpenPicture alone) is timed between steps for the ratio. Prints medians in ms per file
// type, and how many steps found their image decoded ahead. --fit steps at the Fit zoom (the
// picture is shrunk smoothly before it is drawn) instead of 100 %. The window runs on the
// platform QT_QPA_PLATFORM names (offscreen by default).

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/timed_form.h"
#include "config/configur.h"
#include "imaging/open_picture.h"
#include "imaging/raster_formats.h"
#include "platform/dialogs.h"
#include "viewer/file_finder.h"
#include "viewer/folder_browser.h"
#include "viewer/preload_cache.h"

namespace lumra::bench {
namespace {

struct TTimes {
  std::vector<double> Steps, Decodes;
  int Ahead = 0;  // steps that found their picture decoded
};

void WaitUntilPainted(TTimedForm& form) {
  while (!form.PicturePainted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void WaitUntilDecodedAhead(TTimedForm& form) {
  while (form.Folder->Preloads->Decoding()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double DecodeOnce(const std::string& file) {
  QElapsedTimer clock;
  clock.start();
  const std::unique_ptr<TGraphic> graphic = OpenPicture(file);
  return MsSince(clock);
}

std::string TypeOf(const std::string& file) { return std::filesystem::path(file).extension().string(); }

// One round: the first file, then a step to each next one.
void StepThrough(TTimedForm& form, bool ahead, std::map<std::string, TTimes>& times) {
  form.PicturePainted = false;
  QTest::keyClick(&form, Qt::Key_Home);
  WaitUntilPainted(form);
  const int count = form.RzFileListBox1->count();
  for (int step = 1; step < count; ++step) {
    if (ahead) WaitUntilDecodedAhead(form);
    form.PicturePainted = false;
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(&form, Qt::Key_PageDown);
    const bool shownAtOnce = !form.Opening();
    WaitUntilPainted(form);
    const double ms = MsSince(clock);
    TTimes& type = times[TypeOf(form.CurrentFileName)];
    type.Steps.push_back(ms);
    type.Ahead += shownAtOnce ? 1 : 0;
    if (!ahead) type.Decodes.push_back(DecodeOnce(form.CurrentFileName));
  }
}

int Run(int argc, char** argv) {
  const auto args = ParseWindowBenchArgs(argc, argv, 3, "step_to_paint [--runs N] [--fit] FOLDER");
  if (!args) return 2;
  const std::string& folder = args->Inputs.front();
  TScriptedDialogs dialogs;  // no box ever reaches the screen
  TDialogsOverride useDialogs(dialogs);
  TTimedForm form;
  (args->Fit ? form.ZoomFit : form.Zoom100)->trigger();
  form.show();
  QApplication::processEvents();
  form.CreateSetupForm();  // after the show: no stored settings are read
  form.RzDirectoryTree1->SetDirectory(folder);
  QApplication::processEvents();
  if (form.RzFileListBox1->count() < 2) {
    std::fprintf(stderr, "%s: the file list shows fewer than two files\n", folder.c_str());
    return 1;
  }

  std::printf("%-6s %-6s %7s %9s %9s %7s\n", "mode", "type", "steps", "ahead", "step ms", "ratio");
  std::map<std::string, double> decodes;
  for (const bool ahead : {false, true}) {
    form.SetupForm->PreloadImages->setValue(ahead ? DefaultPreloadImages : 0);
    std::map<std::string, TTimes> times;
    for (int run = 0; run < args->Runs; ++run) StepThrough(form, ahead, times);
    if (!dialogs.Events.empty()) {
      std::fprintf(stderr, "a file did not open\n");
      return 1;
    }
    for (auto& [type, measured] : times) {
      if (!ahead) decodes[type] = Median(measured.Decodes);
      const double step = Median(measured.Steps);
      std::printf("%-6s %-6s %7zu %9d %9.1f %7.3f\n", ahead ? "ahead" : "cold", type.c_str(), measured.Steps.size(),
                  measured.Ahead, step, step / decodes[type]);
    }
  }
  return 0;
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) { return lumra::bench::RunWindowBenchmark(argc, argv, lumra::bench::Run); }
