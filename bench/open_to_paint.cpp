// open_to_paint: how long the viewer takes from an open to the picture on screen, next to the
// bare decode of the same file, and whether the window keeps painting meanwhile.
//
//   open_to_paint [--runs N] [--fit] FILE...
//
// For each file, N times (default 7), alternating: the bare decode (OpenPicture alone) and the
// main window's open, timed from the OpenImageFile call to the end of the first repaint that
// draws the new picture, the event loop running as in the program. While the file decodes a
// 5 ms timer asks the image pane to repaint; the ticks and the pane's paints counted before the
// picture arrives show that the window stays responsive. --fit opens at the Fit zoom (the
// picture is shrunk smoothly before it is drawn) instead of 100 %. Prints medians in ms and the
// ratio. The window runs on the platform QT_QPA_PLATFORM names (offscreen by default).

#include <QAction>
#include <QApplication>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/timed_form.h"
#include "imaging/open_picture.h"
#include "imaging/raster_formats.h"
#include "platform/dialogs.h"

namespace lumra::bench {
namespace {

struct TOpenRun {
  double Ms = 0;
  int Ticks = 0;   // timer ticks while the file decoded
  int Paints = 0;  // paints of the pane while the file decoded
};

class TPaneWatch : public QObject {
 public:
  explicit TPaneWatch(TTimedForm& form) : form_(form) { form.ScrollBox1->viewport()->installEventFilter(this); }
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && form_.Opening()) ++Paints;
    return false;
  }

 private:
  TTimedForm& form_;
};

TOpenRun OpenOnce(TTimedForm& form, const std::string& file) {
  TOpenRun run;
  TPaneWatch pane(form);
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (!form.Opening()) return;
    ++run.Ticks;
    form.ScrollBox1->viewport()->update();
  });
  form.PicturePainted = false;
  QElapsedTimer clock;
  clock.start();
  ticker.start();
  form.CurrentFileName = file;
  form.OpenImageFile(file);
  while (!form.PicturePainted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  run.Ms = MsSince(clock);
  run.Paints = pane.Paints;
  return run;
}

double DecodeOnce(const std::string& file) {
  QElapsedTimer clock;
  clock.start();
  const std::unique_ptr<TGraphic> graphic = OpenPicture(file);
  return MsSince(clock);
}

int Run(int argc, char** argv) {
  const auto args = ParseWindowBenchArgs(argc, argv, 7, "open_to_paint [--runs N] [--fit] FILE...");
  if (!args) return 2;
  TScriptedDialogs dialogs;  // no box ever reaches the screen
  TDialogsOverride useDialogs(dialogs);
  TTimedForm form;
  (args->Fit ? form.ZoomFit : form.Zoom100)->trigger();
  form.show();
  QApplication::processEvents();
  std::printf("%-28s %9s %9s %7s %12s %12s\n", "file", "decode", "open", "ratio", "ticks/decode", "paints/decode");
  for (const std::string& file : args->Inputs) {
    std::vector<double> decodes, opens;
    std::vector<int> ticks, paints;
    for (int run = 0; run < args->Runs; ++run) {
      decodes.push_back(DecodeOnce(file));
      const TOpenRun open = OpenOnce(form, file);
      opens.push_back(open.Ms);
      ticks.push_back(open.Ticks);
      paints.push_back(open.Paints);
    }
    if (form.NaturalWidth == 0 || !dialogs.Events.empty()) {
      std::fprintf(stderr, "%s did not open\n", file.c_str());
      return 1;
    }
    const double decode = Median(decodes), open = Median(opens);
    std::printf("%-28s %9.1f %9.1f %7.3f %12d %12d\n", std::filesystem::path(file).filename().c_str(), decode, open,
                open / decode, *std::min_element(ticks.begin(), ticks.end()),
                *std::min_element(paints.begin(), paints.end()));
  }
  return 0;
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) { return lumra::bench::RunWindowBenchmark(argc, argv, lumra::bench::Run); }
