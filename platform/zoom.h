// Zoom arithmetic shared by every window that shows an image stretched to a percentage.
#pragma once

namespace lumra {

// The largest whole percentage (at least one side meets the box) of a natural size that
// fits a box; 100 for an empty image. May exceed 100: small images grow to the box.
int FitPercent(int naturalWidth, int naturalHeight, int boxWidth, int boxHeight);

// A length at a percentage, rounded to the nearest integer with halves to the even one.
int ScaledLength(int length, int percent);

// Gives the control (anything with resize(width, height)) the natural size at the percentage.
template <class Control>
void SizeToPercent(Control& control, int naturalWidth, int naturalHeight, int percent) {
  control.resize(ScaledLength(naturalWidth, percent), ScaledLength(naturalHeight, percent));
}

}  // namespace lumra
