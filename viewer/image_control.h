// The image control: one bitmap, drawn stretched to whatever size the control is given.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "platform/bitmap.h"

namespace lumra {

class TImageControl : public QWidget {
 public:
  explicit TImageControl(QWidget* parent = nullptr);

  // The picture's bitmap. After changing it in place, call PictureChanged.
  TBitmap& Bitmap() { return *bitmap_; }
  const TBitmap& Bitmap() const { return *bitmap_; }
  // Takes over a loaded graphic's image: a bitmap's (a reader's) pixels move without being
  // copied; any other graphic renders itself into the bitmap.
  void TakePicture(TGraphic& loaded);
  // Empties the picture.
  void ClearPicture();
  // Rebuilds what is drawn from the bitmap and repaints.
  void PictureChanged();

  // A picture with alpha is drawn over what lies under the control (the pane's colour), or,
  // with the checkerboard on, over squares of two light greys fixed to the screen's pixels
  // whatever the zoom.
  void SetCheckerboard(bool on);
  bool Checkerboard() const { return checkerboard_; }
  static constexpr int CheckerSquare = 8;
  static constexpr QRgb CheckerLight = 0xFFFFFFFF, CheckerDark = 0xFFCCCCCC;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class Scaling { None, Shrink, Enlarge };
  Scaling ScalingFor(const QSize& target) const;
  const QImage& Drawn() const;
  QImage DrawnPart(const QImage& part) const;
  const QImage& ShrunkImage(const QSize& target) const;
  void DropImages();

  std::unique_ptr<TBitmap> bitmap_;
  QImage view_;            // the bitmap as Qt sees it, shared where the layouts agree
  bool showsAlpha_ = false;
  bool checkerboard_ = false;
  mutable QImage drawn_;   // view_ as painted where that takes a conversion, once it is needed
  mutable QImage shrunk_;  // smooth-scaled copy for the one size it was made for
};

}  // namespace lumra
