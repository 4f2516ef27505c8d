#include "config/page_setup.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "platform/exceptions.h"

namespace lumra {

namespace {

constexpr int kPreviewSteps = 100;  // the paper's longer side spans about this many pixels
constexpr int kMinScale = 1;
constexpr int kMaxScale = 10000;

QLocale UserLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

// The paper's longer side in about a hundred steps; a page under a hundred dots still gets
// a step of one dot, not a division by zero.
int PreviewStep(const TPrinterPage& page) { return std::max(1, std::max(page.Width, page.Height) / kPreviewSteps); }

QRect CenteredPaper(const TPrinterPage& page, int step) {
  const int width = RoundEven(static_cast<double>(page.Width) / step);
  const int height = RoundEven(static_cast<double>(page.Height) / step);
  return {(kPreviewPanelSize - width) / 2, (kPreviewPanelSize - height) / 2, width, height};
}

// The smaller of the two ratios, so that both sides stay on the paper. Taken from the sizes
// in dots, not from the preview's rounded pixels, which would let a fitted image overshoot
// the paper by up to half a preview pixel per image pixel. Kept within the scales the field
// holds, so that the preview shows what prints.
double FitRatioFor(const TPrinterPage& page, QSize image) {
  const double ratio =
      std::min(static_cast<double>(page.Width) / image.width(), static_cast<double>(page.Height) / image.height());
  return std::clamp(ratio, kMinScale / 100.0, kMaxScale / 100.0);
}

}  // namespace

int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }  // the default mode: ties to even

int DotsPerUnit(int unit, double dpi) {
  switch (unit) {
    case puCm: return RoundEven(RoundEven(dpi) / 2.54);
    case puInch: return RoundEven(dpi);
    default: return 1;
  }
}

double ReadLocaleNumber(const QString& text) {
  bool ok = false;
  const double value = UserLocale().toDouble(text, &ok);
  if (!ok) throw EConvertError(Format("'%s' is not a valid floating point value", {text.toStdString()}));
  return value;
}

QString WriteLocaleNumber(double value) { return UserLocale().toString(value, 'g', 15); }

TPreviewLayout LayoutPrintPreview(const TPrinterPage& page, QSize image, const TPageSetup& setup) {
  TPreviewLayout layout;
  const int dpuX = DotsPerUnit(setup.Unit, page.DpiX);
  const int dpuY = DotsPerUnit(setup.Unit, page.DpiY);
  const int f = layout.Step = PreviewStep(page);
  layout.Paper = CenteredPaper(page, f);

  const double baseWidth = static_cast<double>(image.width()) / f;  // one image pixel, one printer dot
  const double baseHeight = static_cast<double>(image.height()) / f;
  if (setup.FitToPage) {
    layout.FitRatio = FitRatioFor(page, image);
    layout.Image.setSize({RoundEven(baseWidth * layout.FitRatio), RoundEven(baseHeight * layout.FitRatio)});
    layout.Scale = std::clamp(RoundEven(layout.FitRatio * 100), kMinScale, kMaxScale);
  } else {
    const double scale = setup.Scale / 100.0;
    layout.Image.setSize({RoundEven(scale * baseWidth), RoundEven(scale * baseHeight)});
    layout.Scale = setup.Scale;
  }

  const QRect& paper = layout.Paper;
  if (setup.CenterOnPage || setup.FitToPage) {
    layout.Image.moveTo(paper.left() + (paper.width() - layout.Image.width()) / 2,
                        paper.top() + (paper.height() - layout.Image.height()) / 2);
    // Read back from the preview: a centred offset is a whole number of preview steps.
    layout.Top = static_cast<double>(layout.Image.top() - paper.top()) * f / dpuY;
    layout.Left = static_cast<double>(layout.Image.left() - paper.left()) * f / dpuX;
  } else {
    layout.Top = setup.TopOffsetDots / dpuY;
    layout.Left = setup.LeftOffsetDots / dpuX;
    layout.Image.moveTo(paper.left() + RoundEven(dpuX * layout.Left / f), paper.top() + RoundEven(dpuY * layout.Top / f));
  }
  return layout;
}

}  // namespace lumra
