// The slideshow's picture control: one picture, drawn stretched to whatever size the control
// is given, smoothly.
#pragma once

#include <QImage>
#include <QWidget>

namespace lumra {

class TSlideImage : public QWidget {
 public:
  explicit TSlideImage(QWidget* parent = nullptr);

  // The picture at its natural size, and optionally a copy already scaled for the size the
  // control is about to take (scaled on the decoding thread, off the screen's clock).
  void SetPicture(QImage picture, QImage scaled = QImage());
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage& ImageForSize() const;

  QImage picture_;
  mutable QImage scaled_;  // the picture at one other size, made when first needed
};

}  // namespace lumra
