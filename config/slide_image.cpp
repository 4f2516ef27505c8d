/*
 * Draws one picture stretched to the control's size: painting uses the picture as set when sizes
 * match, otherwise a smoothly scaled copy, which is rebuilt only when the size changes, and copies
 * just the exposed rectangle.
 */
#include "config/slide_image.h"

#include <QPaintEvent>
#include <QPainter>

namespace lumra {

TSlideImage::TSlideImage(QWidget* parent) : QWidget(parent) {}

void TSlideImage::SetPicture(QImage picture, QImage scaled) {
  picture_ = std::move(picture);
  scaled_ = std::move(scaled);
  update();
}

const QImage& TSlideImage::ImageForSize() const {
  if (picture_.size() == size()) return picture_;
  // A copy passed to SetPicture at the current size is used as is; for example, a 1920x1080 copy
  // in a 1920x1080 control skips this scaling.
  if (scaled_.size() != size()) scaled_ = picture_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return scaled_;
}

void TSlideImage::paintEvent(QPaintEvent* event) {
  if (picture_.isNull() || width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  const QRect exposed = event->rect();
  painter.drawImage(exposed.topLeft(), ImageForSize(), exposed);
}

}  // namespace lumra
