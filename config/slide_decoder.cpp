#include "config/slide_decoder.h"

#include "imaging/open_picture.h"
#include "imaging/picture_orientation.h"
#include "platform/bitmap.h"
#include "platform/color_management.h"
#include "platform/qt/bitmap_image.h"
#include "platform/zoom.h"

namespace lumra {

namespace {

// An opaque 32-bit image with pixels of its own: the graphic it comes from is gone before the
// image is shown, and 32-bit pixels are what painting and smooth scaling are quickest with. A
// reader is a bitmap already; any other graphic renders itself into one.
QImage OwnedPicture(TGraphic& graphic, bool manageColors) {
  TBitmap rendered;
  auto* bitmap = dynamic_cast<TBitmap*>(&graphic);
  if (bitmap == nullptr) {
    rendered.Assign(graphic);
    bitmap = &rendered;
  }
  if (manageColors) ConvertToSRGB(*bitmap, graphic.IccProfile());
  const QImage view = BitmapToQImage(*bitmap);
  if (view.format() == QImage::Format_RGB32) return view.copy();
  return view.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

QSize SlideSize(QSize natural, QSize client, bool fitSmall) {
  const bool reachesEdge = natural.height() >= client.height() || natural.width() >= client.width();
  if (!reachesEdge && !fitSmall) return natural;
  const int percent = FitPercent(natural.width(), natural.height(), client.width(), client.height());
  return {ScaledLength(natural.width(), percent), ScaledLength(natural.height(), percent)};
}

TDecodedSlide DecodeSlide(const std::string& fileName, const TSlideLayout& layout) {
  TDecodedSlide slide;
  slide.FileName = fileName;
  slide.Layout = layout;
  TWarningCapture warnings;
  try {
    const std::unique_ptr<TGraphic> graphic = OpenPicture(fileName);
    StandUpright(*graphic);
    slide.Picture = OwnedPicture(*graphic, layout.ManageColors);
    slide.Loaded = true;
  } catch (...) {  // a slide that cannot be shown is skipped without a word
    slide.Picture = QImage();
  }
  if (slide.Loaded) {
    const QSize shown = SlideSize(slide.Picture.size(), layout.Client, layout.FitSmall);
    if (shown != slide.Picture.size() && !shown.isEmpty())
      slide.Fitted = slide.Picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  slide.Warnings = std::move(warnings.Warnings);
  return slide;
}

// ---- The worker ----

TSlideDecoder::~TSlideDecoder() {
  {
    std::lock_guard lock(mutex_);
    waiting_.reset();
  }
  worker_.WaitIdle();
}

bool TSlideDecoder::Holds(int position, const std::string& fileName) const {
  for (const std::optional<TJob>* job : {&waiting_, &running_, &doneJob_})
    if (*job && (*job)->Generation == generation_ && (*job)->Matches(position, fileName)) return true;
  return false;
}

void TSlideDecoder::Request(int position, const std::string& fileName, const TSlideLayout& layout) {
  {
    std::lock_guard lock(mutex_);
    if (Holds(position, fileName)) return;
    waiting_ = TJob{position, fileName, layout, generation_};
  }
  worker_.Post([this] { DecodeWaiting(); });
}

TDecodedSlide TSlideDecoder::Take(int position, const std::string& fileName, const TSlideLayout& layout) {
  Request(position, fileName, layout);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return doneJob_ && doneJob_->Generation == generation_ && doneJob_->Matches(position, fileName);
  });
  doneJob_.reset();
  return std::move(done_);
}

void TSlideDecoder::Cancel() {
  std::lock_guard lock(mutex_);
  ++generation_;  // what is running now finishes unseen
  waiting_.reset();
  doneJob_.reset();
  done_ = TDecodedSlide();
}

// The request decoded is the one waiting when the worker gets to it: a later request has
// replaced it, and a cancelled one is gone.
void TSlideDecoder::DecodeWaiting() {
  std::unique_lock lock(mutex_);
  if (!waiting_) return;
  running_ = std::move(waiting_);
  waiting_.reset();
  const TJob job = *running_;
  lock.unlock();
  TDecodedSlide slide = DecodeSlide(job.FileName, job.Layout);
  lock.lock();
  running_.reset();
  if (job.Generation == generation_) {
    doneJob_ = job;
    done_ = std::move(slide);
  }
  changed_.notify_all();
}

}  // namespace lumra
