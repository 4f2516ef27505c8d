// The main window, told when a repaint that drew the picture has ended, for the programs that
// time the viewer from a user's act to the picture on screen.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/raster_formats.h"
#include "viewer/image_control.h"
#include "viewer/main_form.h"

namespace lumra::bench {

// A window benchmark's main(): offscreen unless a Qt platform is named, the format library
// started around the run.
inline int RunWindowBenchmark(int argc, char** argv, int (*run)(int, char**)) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  StartFormatLibrary();
  int result = 0;
  {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Lumra");
    result = run(argc, argv);
  }
  StopFormatLibrary();
  return result;
}

// The window benchmarks' command line: [--runs N] [--fit] INPUT...
struct TWindowBenchArgs {
  int Runs;
  bool Fit = false;
  std::vector<std::string> Inputs;
};

// Nothing (after the usage line on stderr) when no input is named.
inline std::optional<TWindowBenchArgs> ParseWindowBenchArgs(int argc, char** argv, int defaultRuns,
                                                            const char* usage) {
  TWindowBenchArgs args;
  args.Runs = defaultRuns;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc)
      args.Runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--fit")
      args.Fit = true;
    else
      args.Inputs.emplace_back(arg);
  }
  if (args.Inputs.empty()) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return std::nullopt;
  }
  return args;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double MsSince(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

// The window's repaint runs inside its UpdateRequest event, and the image control's paint
// inside that.
class TTimedForm : public TMainForm {
 public:
  TTimedForm() { Image1->installEventFilter(this); }
  bool PicturePainted = false;

 protected:
  bool event(QEvent* event) override {
    const bool handled = TMainForm::event(event);
    if (event->type() == QEvent::UpdateRequest && pictureInPaint_) {
      pictureInPaint_ = false;
      PicturePainted = true;
    }
    return handled;
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == Image1 && event->type() == QEvent::Paint && !Opening() && !Image1->Bitmap().Empty())
      pictureInPaint_ = true;
    return TMainForm::eventFilter(watched, event);
  }

 private:
  bool pictureInPaint_ = false;
};

}  // namespace lumra::bench
