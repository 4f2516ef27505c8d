// The page set-up's arithmetic: dots per unit, the offsets' numbers as the user writes them,
// and where the paper and the image lie in the 128-pixel preview. Laying out the preview is
// also what turns "Fit to Page" and "Center on page" into a scale and two offsets, which
// are all the print command reads.
#pragma once

#include <QRect>
#include <QString>

#include "platform/printer.h"

namespace lumra {

// The unit box's items; any other index (pixels, or none selected) counts printer dots.
enum TPrintUnit { puCm = 0, puInch = 1, puPixels = 2 };

inline constexpr int kPreviewPanelSize = 128;

// To the nearest integer, exact halves to the even neighbour.
int RoundEven(double value);

// Printer dots in one unit, from the printer's dots per inch in that direction.
int DotsPerUnit(int unit, double dpi);

// A number in the user's locale (its decimal separator, no group separators); raises
// EConvertError for any other text, an empty one included.
double ReadLocaleNumber(const QString& text);
// The shortest general form with up to 15 significant digits, in the user's locale.
QString WriteLocaleNumber(double value);

struct TPageSetup {
  bool FitToPage = false;
  bool CenterOnPage = false;
  int Scale = 100;  // percent
  int Unit = -1;    // the unit box's item index
  double TopOffsetDots = 0.0;
  double LeftOffsetDots = 0.0;
};

struct TPreviewLayout {
  int Step = 1;          // printer dots per preview pixel
  QRect Paper;           // in the preview panel
  QRect Image;
  double FitRatio = 0.0; // paper per image, when fitting
  int Scale = 100;       // percent: the fitted scale, or the page set-up's
  double Top = 0.0;      // offsets from the printable area's corner, in the unit
  double Left = 0.0;
};

// The preview of an image of the given pixel size (not empty) on the printer's page.
TPreviewLayout LayoutPrintPreview(const TPrinterPage& page, QSize image, const TPageSetup& setup);

}  // namespace lumra
