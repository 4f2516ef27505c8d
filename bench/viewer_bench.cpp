// viewer_bench: what the viewer adds to a decode, and what a repaint costs.
//
//   viewer_bench [Google Benchmark flags]
//
// Open: the main window's OpenImageFile on a 4000 x 3000 Targa file (decode, hand-over of
// the pixels, Qt image, layout) followed by the first paint of the image control, next to
// the bare decode of the same file by the Targa reader. Repaint: one paint of the image
// control, its scaled copy already made, at 25 %, fitted and at 300 %; at 100 % and fitted
// also for the 32-bit file, whose soft alpha is blended over the pane. The window runs on
// Qt's offscreen platform at its design size. FirstPaintAfterZoom: the paint that follows a
// change of zoom, which makes the scaled copy for the new size. ShrinkToFit: that copy's smooth
// shrink alone, Qt's filter on 24-bit pixels against ours.

#include <QAction>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench/bench_images.h"
#include "imaging/raster_formats.h"
#include "imaging/readers/targa.h"
#include "platform/dialogs.h"
#include "platform/streams.h"
#include "viewer/image_control.h"
#include "viewer/image_shrink.h"
#include "viewer/main_form.h"

namespace lumra::bench {
namespace {

constexpr int kImageWidth = 4000;
constexpr int kImageHeight = 3000;

struct Images {
  TTempFolder folder;
  std::vector<TBenchImage> targa = WriteTargaImages(folder.Path(), kImageWidth, kImageHeight);
  const TBenchImage& Named(const std::string& name) const {
    for (const TBenchImage& image : targa)
      if (image.Name == name) return image;
    throw std::runtime_error("no generated image " + name);
  }
};

Images& TheImages() {
  static Images images;
  return images;
}

// One window for every benchmark, made by main while the application lives.
TMainForm* theForm = nullptr;
TMainForm& TheForm() { return *theForm; }

// The open decodes on the window's loader thread: run the events until it is on view.
void OpenAndWait(TMainForm& form, const std::string& path) {
  form.CurrentFileName = path;
  form.OpenImageFile(path);
  while (form.Opening()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void SetRate(benchmark::State& state, const TBenchImage& image) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.BitmapBytes));
}

void BareDecode(benchmark::State& state, const std::string& name) {
  const TBenchImage& image = TheImages().Named(name);
  for (auto _ : state) {
    TFileStream stream(image.Path, fmOpenRead);
    TTargaGraphic graphic;
    graphic.LoadFromStream(stream);
    benchmark::DoNotOptimize(graphic.ScanLine(0));
  }
  SetRate(state, image);
}

void OpenToFirstPaint(benchmark::State& state, const std::string& name) {
  const TBenchImage& image = TheImages().Named(name);
  TMainForm& form = TheForm();
  form.Zoom100->trigger();
  for (auto _ : state) {
    OpenAndWait(form, image.Path);
    form.Image1->repaint();
  }
  if (form.NaturalWidth != kImageWidth) state.SkipWithError("the image did not open");
  SetRate(state, image);
}

void Repaint(benchmark::State& state, QAction* (*zoom)(TMainForm&), const std::string& name = "24bit_raw") {
  const TBenchImage& image = TheImages().Named(name);
  TMainForm& form = TheForm();
  if (form.CurrentFileName != image.Path || form.NaturalWidth != kImageWidth) OpenAndWait(form, image.Path);
  zoom(form)->trigger();
  form.Image1->repaint();  // makes the scaled copy for this size
  for (auto _ : state) form.Image1->repaint();
  state.counters["width"] = form.Image1->width();
}

// The first paint after a zoom change: the one time the scaled copy for the size is made.
void FirstPaintAfterZoom(benchmark::State& state, QAction* (*zoom)(TMainForm&)) {
  const TBenchImage& image = TheImages().Named("24bit_raw");
  TMainForm& form = TheForm();
  if (form.CurrentFileName != image.Path || form.NaturalWidth != kImageWidth) OpenAndWait(form, image.Path);
  for (auto _ : state) {
    state.PauseTiming();
    form.Zoom50->trigger();  // the copy kept is now the one for 50 %
    form.Image1->repaint();
    state.ResumeTiming();
    zoom(form)->trigger();
    form.Image1->repaint();
  }
}

// The smooth shrink itself, 24-bit picture to the fitted size: Qt's filter on the 24-bit pixels
// as they are, against ours (block averaging into 32-bit pixels, then Qt's filter).
QImage Photo24() {
  QImage photo(kImageWidth, kImageHeight, QImage::Format_BGR888);
  for (int y = 0; y < kImageHeight; ++y) {
    uchar* row = photo.scanLine(y);
    for (int x = 0; x < 3 * kImageWidth; ++x) row[x] = static_cast<uchar>((x / 3 + y) * (x % 3 + 1));
  }
  return photo;
}

void ShrinkToFit(benchmark::State& state, bool ours) {
  const QImage photo = Photo24();
  const QSize fitted(600, 450);
  for (auto _ : state) {
    const QImage shrunk =
        ours ? SmoothShrink(photo, fitted) : photo.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(shrunk.constBits());
  }
}

BENCHMARK_CAPTURE(ShrinkToFit, qt_24bit, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ShrinkToFit, ours_24bit, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareDecode, 24bit_raw, "24bit_raw")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenToFirstPaint, 24bit_raw, "24bit_raw")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareDecode, 24bit_rle, "24bit_rle")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenToFirstPaint, 24bit_rle, "24bit_rle")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareDecode, 32bit_rle, "32bit_rle")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenToFirstPaint, 32bit_rle, "32bit_rle")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, zoom25, [](TMainForm& f) { return f.Zoom25; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, fit, [](TMainForm& f) { return f.ZoomFit; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstPaintAfterZoom, zoom25, [](TMainForm& f) { return f.Zoom25; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstPaintAfterZoom, fit, [](TMainForm& f) { return f.ZoomFit; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstPaintAfterZoom, zoom300, [](TMainForm& f) { return f.Zoom300; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, zoom300, [](TMainForm& f) { return f.Zoom300; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, zoom100, [](TMainForm& f) { return f.Zoom100; })->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, zoom100_alpha, [](TMainForm& f) { return f.Zoom100; }, "32bit_rle")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, fit_alpha, [](TMainForm& f) { return f.ZoomFit; }, "32bit_rle")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Repaint, zoom300_alpha, [](TMainForm& f) { return f.Zoom300; }, "32bit_rle")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumra::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  lumra::StartFormatLibrary();
  {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Lumra");
    lumra::TScriptedDialogs dialogs;  // no box ever reaches the screen
    lumra::TDialogsOverride useDialogs(dialogs);
    lumra::TMainForm form;
    form.show();
    QApplication::processEvents();
    lumra::bench::theForm = &form;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  lumra::StopFormatLibrary();
  return 0;
}
