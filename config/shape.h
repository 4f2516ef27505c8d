// A plain rectangle drawn with a pen and a brush, as the page preview places them.
#pragma once

#include <QBrush>
#include <QPen>
#include <QWidget>

namespace lumra {

class TShape : public QWidget {
 public:
  TShape(const QBrush& brush, QWidget* parent) : QWidget(parent), Brush(brush) {}

  QBrush Brush;
  QPen Pen{Qt::black};

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumra
