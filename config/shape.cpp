/*
 * Fills and outlines the widget with Brush and Pen, shrunk one pixel so the right and bottom edges
 * show.
 */
#include "config/shape.h"

#include <QPainter>

namespace lumra {

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Pen);
  painter.setBrush(Brush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace lumra
