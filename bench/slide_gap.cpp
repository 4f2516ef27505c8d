// slide_gap: the pause a timed slideshow adds between its slides, beyond the delay.
//
//   slide_gap FOLDER [SLIDES]
//
// Runs the slideshow window over the files of FOLDER (sorted by name), looping, with a delay
// of 1 s, twice: reading each slide ahead on the worker thread, as the program does, and
// reading each one when it is due. A slide counts as on screen at the first paint of the
// picture control after it is shown; the gap is the time from one slide on screen to the
// next minus the delay. Prints the median and the largest gap of SLIDES steps (default 8),
// in milliseconds and as a fraction of the delay.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSpinBox>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/configur.h"
#include "config/slide_image.h"
#include "config/slideshw.h"
#include "imaging/raster_formats.h"

namespace lumra::bench {
namespace {

constexpr int kDelayMs = 1000;

std::vector<std::string> SortedFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The times at which each newly shown slide is first painted.
class OnScreenTimes : public QObject {
 public:
  OnScreenTimes(TSlideShowForm& show, size_t wanted) : show_(show), wanted_(wanted) {
    show.Image1->installEventFilter(this);
    clock_.start();
  }
  std::vector<double> Times;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) fresh_ = true;
    if (event->type() == QEvent::Paint && fresh_) {
      fresh_ = false;
      Times.push_back(static_cast<double>(clock_.nsecsElapsed()) / 1e6);
      if (Times.size() == wanted_) QMetaObject::invokeMethod(&show_, &QWidget::close, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  TSlideShowForm& show_;
  size_t wanted_;
  QElapsedTimer clock_;
  bool fresh_ = false;
};

void Measure(const std::vector<std::string>& files, int steps, bool readAhead) {
  TSetupForm setup{TSetupLinks{}};
  setup.Autoslide->setChecked(true);
  setup.loop->setChecked(true);
  setup.SlideDelay->setValue(kDelayMs / 1000);
  TSlideShowForm show(TSlideShowLinks{nullptr, &setup, [&] { return files; }});
  show.ReadAhead = readAhead;
  OnScreenTimes onScreen(show, static_cast<size_t>(steps) + 1);
  show.Open();
  while (show.isVisible()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);

  std::vector<double> gaps;
  for (size_t i = 1; i < onScreen.Times.size(); ++i) gaps.push_back(onScreen.Times[i] - onScreen.Times[i - 1] - kDelayMs);
  std::sort(gaps.begin(), gaps.end());
  if (gaps.empty()) return;
  const double median = gaps[gaps.size() / 2];
  const double largest = gaps.back();
  std::printf("%-22s %zu gaps  median %7.1f ms (%.3f of the delay)  largest %7.1f ms (%.3f)\n",
              readAhead ? "read ahead (worker):" : "read when due:", gaps.size(), median, median / kDelayMs,
              largest, largest / kDelayMs);
}

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  lumra::StartFormatLibrary();
  int status = 0;
  {
    QApplication application(argc, argv);
    if (argc < 2) {
      std::fprintf(stderr, "usage: slide_gap FOLDER [SLIDES]\n");
      status = 2;
    } else {
      const std::vector<std::string> files = lumra::bench::SortedFiles(argv[1]);
      const int steps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
      std::printf("%zu files in %s, delay %d ms, %d steps each\n", files.size(), argv[1], lumra::bench::kDelayMs,
                  steps);
      lumra::bench::Measure(files, steps, true);
      lumra::bench::Measure(files, steps, false);
    }
  }
  lumra::StopFormatLibrary();
  return status;
}
