#include "platform/zoom.h"

#include <algorithm>
#include <cmath>

namespace lumra {

namespace {

// The division first, then times 100, truncated: the order matters for the last digit.
int TruncatedPercent(int box, int natural) {
  return static_cast<int>(std::trunc(static_cast<double>(box) / natural * 100.0));
}

}  // namespace

int FitPercent(int naturalWidth, int naturalHeight, int boxWidth, int boxHeight) {
  if (naturalWidth <= 0 || naturalHeight <= 0) return 100;
  return std::min(TruncatedPercent(boxWidth, naturalWidth), TruncatedPercent(boxHeight, naturalHeight));
}

int ScaledLength(int length, int percent) {
  // nearbyint rounds in the current mode, which is to nearest with ties to even.
  return static_cast<int>(std::nearbyint(length * (percent / 100.0)));
}

}  // namespace lumra
