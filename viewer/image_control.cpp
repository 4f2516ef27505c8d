#include "viewer/image_control.h"

#include <QBrush>
#include <QPaintEvent>
#include <QPainter>

#include "platform/qt/bitmap_image.h"
#include "viewer/image_shrink.h"

namespace lumra {

namespace {

const QImage& CheckerTile() {
  static const QImage tile = [] {
    constexpr int side = 2 * TImageControl::CheckerSquare;
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < side; ++x) {
        const bool light = (x < TImageControl::CheckerSquare) == (y < TImageControl::CheckerSquare);
        row[x] = light ? TImageControl::CheckerLight : TImageControl::CheckerDark;
      }
    }
    return image;
  }();
  return tile;
}

}  // namespace

TImageControl::TImageControl(QWidget* parent) : QWidget(parent), bitmap_(std::make_unique<TBitmap>()) {}

void TImageControl::DropImages() {
  view_ = QImage();
  drawn_ = QImage();
  shrunk_ = QImage();
  showsAlpha_ = false;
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
  showsAlpha_ = view_.hasAlphaChannel() && ShowsAlpha(*bitmap_);
  update();
}

void TImageControl::SetCheckerboard(bool on) {
  if (on == checkerboard_) return;
  checkerboard_ = on;
  if (showsAlpha_) update();
}

TImageControl::Scaling TImageControl::ScalingFor(const QSize& target) const {
  if (target == view_.size()) return Scaling::None;
  if (target.width() <= view_.width() && target.height() <= view_.height()) return Scaling::Shrink;
  return Scaling::Enlarge;
}

// Alpha that shows is blended from premultiplied pixels, which the painter takes as they are;
// a fourth byte that is not alpha is made opaque.
QImage TImageControl::DrawnPart(const QImage& part) const {
  return showsAlpha_ ? part.convertToFormat(QImage::Format_ARGB32_Premultiplied) : OpaqueImage(part);
}

const QImage& TImageControl::Drawn() const {
  if (!view_.hasAlphaChannel()) return view_;
  if (drawn_.isNull()) drawn_ = DrawnPart(view_);
  return drawn_;
}

// Shrinking averages the pixels away, which is worth doing once per size.
const QImage& TImageControl::ShrunkImage(const QSize& target) const {
  if (shrunk_.size() != target) shrunk_ = SmoothShrink(Drawn(), target);
  return shrunk_;
}

void TImageControl::paintEvent(QPaintEvent* event) {
  if (view_.isNull() || width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  const QRect exposed = event->rect();
  // Without the checkerboard nothing is painted under the picture: the pane shows through.
  if (showsAlpha_ && checkerboard_) painter.fillRect(exposed, QBrush(CheckerTile()));
  switch (ScalingFor(size())) {
    case Scaling::None:
      // At full size only the exposed part is converted, so a first paint costs no more
      // than what it shows.
      if (view_.hasAlphaChannel() && drawn_.isNull())
        painter.drawImage(exposed.topLeft(), DrawnPart(view_.copy(exposed)));
      else
        painter.drawImage(exposed.topLeft(), Drawn(), exposed);
      break;
    case Scaling::Shrink:
      painter.drawImage(exposed.topLeft(), ShrunkImage(size()), exposed);
      break;
    case Scaling::Enlarge:
      // Each source pixel becomes a block; only the exposed blocks are drawn, so a large
      // zoom costs no memory and a repaint no more than the visible area.
      painter.setClipRect(exposed);
      painter.drawImage(rect(), Drawn());
      break;
  }
}

}  // namespace lumra
