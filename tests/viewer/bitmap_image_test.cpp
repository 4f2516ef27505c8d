// Every pixel format of the platform bitmap as Qt draws it, shared where the layouts agree.
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/qt/bitmap_image.h"
#include "viewer/image_control.h"

namespace lumra::testing {
namespace {

// A black 3 x 2 bitmap whose pixels the caller writes in the format's own bytes.
class SmallBitmap : public TBitmap {
 public:
  explicit SmallBitmap(TPixelFormat format, TPalette palette = {}) {
    SetPixelFormat(format);
    SetSize(3, 2);
    if (!palette.empty()) SetPalette(std::move(palette));
  }
};

void Put16(TBitmap& bitmap, int x, int y, uint16_t word) {
  bitmap.ScanLine(y)[2 * x] = static_cast<uint8_t>(word);
  bitmap.ScanLine(y)[2 * x + 1] = static_cast<uint8_t>(word >> 8);
}

TEST(BitmapToQImage, TrueColourFormats) {
  SmallBitmap rgb24(pf24bit);
  uint8_t* row = rgb24.ScanLine(1);
  row[6] = 0x30, row[7] = 0x20, row[8] = 0x10;  // pixel (2, 1): blue, green, red
  SmallBitmap rgb32(pf32bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) rgb32.ScanLine(y)[4 * x + 3] = 0xFF;
  row = rgb32.ScanLine(1);
  row[8] = 0x30, row[9] = 0x20, row[10] = 0x10;
  SmallBitmap rgb15(pf15bit);
  Put16(rgb15, 2, 1, 0x7C00 | 0x0000 | 0x001F);  // red and blue full
  SmallBitmap rgb16(pf16bit);
  Put16(rgb16, 2, 1, 0x07E0);  // green full

  struct Case {
    const char* name;
    const TBitmap& bitmap;
    QRgb expected;
    bool shared;
  };
  const Case cases[] = {{"24-bit", rgb24, qRgb(0x10, 0x20, 0x30), true},
                        {"32-bit", rgb32, qRgb(0x10, 0x20, 0x30), true},
                        {"15-bit", rgb15, qRgb(0xFF, 0, 0xFF), true},
                        {"16-bit", rgb16, qRgb(0, 0xFF, 0), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = BitmapToQImage(c.bitmap);
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(2, 1), c.expected);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.constBits() == c.bitmap.ScanLine(0), c.shared);
  }
}

TEST(BitmapToQImage, FourthByteIsNeverTakenAsTransparency) {
  SmallBitmap bitmap(pf32bit);  // all fourth bytes 0, as an alpha channel of a file may be
  bitmap.ScanLine(0)[2] = 0xC0;
  const QImage image = BitmapToQImage(bitmap);
  EXPECT_EQ(image.constBits(), bitmap.ScanLine(0));
  const QImage opaque = OpaqueImage(image);
  EXPECT_EQ(opaque.pixel(0, 0), qRgb(0xC0, 0, 0));
  EXPECT_EQ(opaque.pixel(1, 1), qRgb(0, 0, 0));
  EXPECT_FALSE(opaque.hasAlphaChannel());
}

// The image control draws such a bitmap opaque at full size, shrunk and enlarged.
TEST(ImageControl, DrawsEveryZoomOpaque) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* pixel = bitmap.ScanLine(y) + 4 * x;
      pixel[0] = static_cast<uint8_t>(40 * x), pixel[1] = 0x80, pixel[2] = static_cast<uint8_t>(100 * y);
      pixel[3] = static_cast<uint8_t>(x * 60);  // from fully transparent to nearly opaque
    }
  TImageControl control;
  control.TakePicture(bitmap);
  EXPECT_TRUE(bitmap.Empty());  // the pixels moved, nothing was copied
  struct Case {
    QSize size;
    QRgb bottomRight;
  };
  // Shrunk to 2 x 1 each pixel averages a 2 x 2 block: red (0 + 100) / 2, blue (80 + 120) / 2.
  for (const Case& c : {Case{{4, 2}, qRgb(100, 0x80, 120)}, Case{{12, 6}, qRgb(100, 0x80, 120)},
                        Case{{2, 1}, qRgb(50, 0x80, 100)}}) {
    const QSize size = c.size;
    SCOPED_TRACE(size.width());
    control.resize(size);
    const QImage shown = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), size);
    const QRgb bottomRight = shown.pixel(size.width() - 1, size.height() - 1);
    EXPECT_NEAR(qRed(bottomRight), qRed(c.bottomRight), 2);
    EXPECT_NEAR(qGreen(bottomRight), qGreen(c.bottomRight), 2);
    EXPECT_NEAR(qBlue(bottomRight), qBlue(c.bottomRight), 2);
    EXPECT_EQ(qGreen(shown.pixel(0, 0)), 0x80);  // a transparent pixel still shows its colour
  }
}

// Alpha shows only where the bitmap says its fourth byte is alpha, and the byte holds some
// alpha: 255 throughout is opaque anyway, 0 throughout is a byte left empty.
TEST(BitmapToQImage, ShowsAlphaOnlyWhereTheBitmapHoldsIt) {
  const auto bitmapWith = [](std::initializer_list<uint8_t> alphas, TAlphaFormat format) {
    auto bitmap = std::make_unique<SmallBitmap>(pf32bit);
    int i = 0;
    for (const uint8_t alpha : alphas) bitmap->ScanLine(i / 3)[4 * (i % 3) + 3] = alpha, ++i;
    bitmap->SetAlphaFormat(format);
    return bitmap;
  };
  EXPECT_TRUE(ShowsAlpha(*bitmapWith({255, 128, 0, 255, 255, 255}, afDefined)));
  EXPECT_TRUE(ShowsAlpha(*bitmapWith({0, 0, 0, 0, 0, 1}, afDefined)));
  EXPECT_FALSE(ShowsAlpha(*bitmapWith({255, 128, 0, 255, 255, 255}, afIgnored)));
  EXPECT_FALSE(ShowsAlpha(*bitmapWith({255, 255, 255, 255, 255, 255}, afDefined)));
  EXPECT_FALSE(ShowsAlpha(*bitmapWith({0, 0, 0, 0, 0, 0}, afDefined)));
  EXPECT_FALSE(ShowsAlpha(TBitmap()));
}

// A 4 x 2 picture with alpha: the left half a half-transparent orange, the right half clear.
void MakeHalfTransparent(TBitmap& bitmap) {
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* pixel = bitmap.ScanLine(y) + 4 * x;
      pixel[0] = 0, pixel[1] = 40, pixel[2] = 200;
      pixel[3] = x < 2 ? 128 : 0;
    }
  bitmap.SetAlphaFormat(afDefined);
}

// The control on a pane of its own colour, as the main window holds it.
struct PaneWithControl {
  static constexpr QRgb PaneColor = 0xFF0A64F0;
  QWidget pane;
  TImageControl* control = new TImageControl(&pane);
  PaneWithControl() {
    QPalette palette = pane.palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(PaneColor));
    pane.setPalette(palette);
    pane.setAutoFillBackground(true);
  }
  QImage Shown(const QSize& size) {
    pane.resize(size);
    control->resize(size);
    return pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
};

// Within 2 levels of `over` blended onto `under` with alpha a (0 to 255).
::testing::AssertionResult Blended(QRgb shown, QRgb over, int a, QRgb under) {
  const auto mix = [a](int top, int bottom) { return (top * a + bottom * (255 - a)) / 255.0; };
  const double expected[3] = {mix(qRed(over), qRed(under)), mix(qGreen(over), qGreen(under)),
                              mix(qBlue(over), qBlue(under))};
  const int got[3] = {qRed(shown), qGreen(shown), qBlue(shown)};
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - expected[i]) > 2)
      return ::testing::AssertionFailure() << "channel " << i << ": " << got[i] << " vs " << expected[i];
  return ::testing::AssertionSuccess();
}

TEST(ImageControl, DrawsAlphaOverThePaneAtEveryZoom) {
  const QRgb orange = qRgb(200, 40, 0);
  PaneWithControl view;
  TBitmap bitmap;
  MakeHalfTransparent(bitmap);
  view.control->TakePicture(bitmap);
  for (const QSize size : {QSize(4, 2), QSize(12, 6), QSize(2, 1)}) {
    SCOPED_TRACE(size.width());
    const QImage shown = view.Shown(size);
    EXPECT_TRUE(Blended(shown.pixel(0, 0), orange, 128, PaneWithControl::PaneColor));
    EXPECT_TRUE(Blended(shown.pixel(size.width() - 1, size.height() - 1), orange, 0, PaneWithControl::PaneColor));
  }
}

// Squares of 8 screen pixels: at 8 times the size each picture pixel covers one square.
TEST(ImageControl, CheckerboardUnderTransparentPixels) {
  const QRgb orange = qRgb(200, 40, 0);
  PaneWithControl view;
  view.control->SetCheckerboard(true);
  TBitmap bitmap;
  MakeHalfTransparent(bitmap);
  view.control->TakePicture(bitmap);
  QImage shown = view.Shown(QSize(32, 16));
  EXPECT_EQ(shown.pixel(17, 1), TImageControl::CheckerLight);
  EXPECT_EQ(shown.pixel(25, 1), TImageControl::CheckerDark);
  EXPECT_EQ(shown.pixel(25, 9), TImageControl::CheckerLight);
  EXPECT_TRUE(Blended(shown.pixel(1, 1), orange, 128, TImageControl::CheckerLight));
  EXPECT_TRUE(Blended(shown.pixel(9, 1), orange, 128, TImageControl::CheckerDark));

  view.control->SetCheckerboard(false);
  shown = view.Shown(QSize(32, 16));
  EXPECT_EQ(shown.pixel(25, 1), PaneWithControl::PaneColor);

  // A picture without alpha to show covers the control, checkerboard or not.
  view.control->SetCheckerboard(true);
  bitmap.SetPixelFormat(pf32bit);
  MakeHalfTransparent(bitmap);
  bitmap.SetAlphaFormat(afIgnored);
  view.control->TakePicture(bitmap);
  shown = view.Shown(QSize(32, 16));
  EXPECT_EQ(shown.pixel(25, 1), orange);
}

TEST(BitmapToQImage, IndexedFormatsUseThePalette) {
  const TPalette palette{{10, 20, 30, 0}, {200, 100, 50, 0}, {1, 2, 3, 0}};
  SmallBitmap mono(pf1bit, {palette[0], palette[1]});
  mono.ScanLine(1)[0] = 0x20;  // pixel (2, 1) set, packed from the top bit
  SmallBitmap nibbles(pf4bit, palette);
  nibbles.ScanLine(1)[1] = 0x10;  // pixel (2, 1) = 1
  nibbles.ScanLine(0)[0] = 0x02;  // pixel (1, 0) = 2
  SmallBitmap bytes(pf8bit, palette);
  bytes.ScanLine(1)[2] = 1;
  bytes.ScanLine(0)[1] = 2;
  SmallBitmap outside(pf8bit, palette);
  outside.ScanLine(1)[2] = 200;  // beyond the palette: black, never a stray read

  EXPECT_EQ(BitmapToQImage(mono).pixel(2, 1), qRgb(200, 100, 50));
  EXPECT_EQ(BitmapToQImage(mono).pixel(1, 1), qRgb(10, 20, 30));
  EXPECT_EQ(BitmapToQImage(nibbles).pixel(2, 1), qRgb(200, 100, 50));
  EXPECT_EQ(BitmapToQImage(nibbles).pixel(1, 0), qRgb(1, 2, 3));
  EXPECT_EQ(BitmapToQImage(nibbles).pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(BitmapToQImage(bytes).pixel(2, 1), qRgb(200, 100, 50));
  EXPECT_EQ(BitmapToQImage(bytes).pixel(1, 0), qRgb(1, 2, 3));
  EXPECT_EQ(BitmapToQImage(bytes).constBits(), bytes.ScanLine(0));
  EXPECT_EQ(BitmapToQImage(outside).pixel(2, 1), qRgb(0, 0, 0));

  SmallBitmap grey(pf8bit);  // no palette: a grey ramp
  grey.ScanLine(0)[0] = 77;
  EXPECT_EQ(BitmapToQImage(grey).pixel(0, 0), qRgb(77, 77, 77));
}

TEST(BitmapToQImage, EmptyBitmapGivesANullImage) {
  EXPECT_TRUE(BitmapToQImage(TBitmap()).isNull());
}

}  // namespace
}  // namespace lumra::testing
