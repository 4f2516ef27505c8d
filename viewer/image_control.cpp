#include "viewer/image_control.h"

#include <QPaintEvent>
#include <QPainter>

#include "platform/qt/bitmap_image.h"

namespace lumra {

TImageControl::TImageControl(QWidget* parent) : QWidget(parent), bitmap_(std::make_unique<TBitmap>()) {}

void TImageControl::DropImages() {
  view_ = QImage();
  opaque_ = QImage();
  shrunk_ = QImage();
}

void TImageControl::TakePicture(TGraphic& loaded) {
  DropImages();  // the view may share the rows about to be replaced
  if (auto* bitmap = dynamic_cast<TBitmap*>(&loaded))
    bitmap_->TakeImage(*bitmap);
  else
    bitmap_->Assign(loaded);
  PictureChanged();
}

void TImageControl::ClearPicture() {
  DropImages();  // before the store they may share goes
  bitmap_ = std::make_unique<TBitmap>();
  update();
}

void TImageControl::PictureChanged() {
  DropImages();
  view_ = BitmapToQImage(*bitmap_);
  update();
}

TImageControl::Scaling TImageControl::ScalingFor(const QSize& target) const {
  if (target == view_.size()) return Scaling::None;
  if (target.width() <= view_.width() && target.height() <= view_.height()) return Scaling::Shrink;
  return Scaling::Enlarge;
}

const QImage& TImageControl::Opaque() const {
  if (!view_.hasAlphaChannel()) return view_;
  if (opaque_.isNull()) opaque_ = OpaqueImage(view_);
  return opaque_;
}

// Shrinking averages the pixels away, which is worth doing once per size.
const QImage& TImageControl::ShrunkImage(const QSize& target) const {
  if (shrunk_.size() != target)
    shrunk_ = Opaque().scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return shrunk_;
}

void TImageControl::paintEvent(QPaintEvent* event) {
  if (view_.isNull() || width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  const QRect exposed = event->rect();
  switch (ScalingFor(size())) {
    case Scaling::None:
      // At full size only the exposed part is made opaque, so a first paint costs no more
      // than what it shows.
      if (view_.hasAlphaChannel() && opaque_.isNull())
        painter.drawImage(exposed.topLeft(), OpaqueImage(view_.copy(exposed)));
      else
        painter.drawImage(exposed.topLeft(), Opaque(), exposed);
      break;
    case Scaling::Shrink:
      painter.drawImage(exposed.topLeft(), ShrunkImage(size()), exposed);
      break;
    case Scaling::Enlarge:
      // Each source pixel becomes a block; only the exposed blocks are drawn, so a large
      // zoom costs no memory and a repaint no more than the visible area.
      painter.setClipRect(exposed);
      painter.drawImage(rect(), Opaque());
      break;
  }
}

}  // namespace lumra
