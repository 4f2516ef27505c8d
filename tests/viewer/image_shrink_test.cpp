// Shrinking for the zoom: block averaging first for 24-bit pictures, Qt's filter after.
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "viewer/image_shrink.h"

namespace lumra::testing {
namespace {

// A 24-bit picture whose channels differ in every pixel, smooth enough for filters to agree.
QImage Photo(int width, int height) {
  QImage image(width, height, QImage::Format_BGR888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, y, qRgb(static_cast<int>(128 + 100 * std::sin(x / 13.0)), y * 255 / (height - 1),
                                static_cast<int>(128 + 100 * std::cos((x + y) / 17.0))));
    }
  return image;
}

TEST(AverageBlocks, AveragesWholeAndCutBlocks) {
  const QImage image = Photo(5, 3);
  const QImage blocks = AverageBlocks(image, 2);
  ASSERT_EQ(blocks.size(), QSize(3, 2));
  ASSERT_EQ(blocks.format(), QImage::Format_RGB32);
  for (int by = 0; by < 2; ++by) {
    for (int bx = 0; bx < 3; ++bx) {
      int red = 0, green = 0, blue = 0, count = 0;
      for (int y = by * 2; y < std::min(by * 2 + 2, 3); ++y) {
        for (int x = bx * 2; x < std::min(bx * 2 + 2, 5); ++x, ++count) {
          red += qRed(image.pixel(x, y)), green += qGreen(image.pixel(x, y)), blue += qBlue(image.pixel(x, y));
        }
      }
      SCOPED_TRACE(::testing::Message() << "block " << bx << "," << by);
      const QRgb got = blocks.pixel(bx, by);
      EXPECT_EQ(qRed(got), (red + count / 2) / count);
      EXPECT_EQ(qGreen(got), (green + count / 2) / count);
      EXPECT_EQ(qBlue(got), (blue + count / 2) / count);
      EXPECT_EQ(qAlpha(got), 255);
    }
  }
}

TEST(SmoothShrink, AgreesWithQtsFilterAtEveryRatio) {
  const QImage photo = Photo(400, 300);
  const QImage reference = photo.convertToFormat(QImage::Format_RGB32);
  for (const QSize target : {QSize(400, 300), QSize(300, 225), QSize(200, 150), QSize(133, 100), QSize(37, 19)}) {
    SCOPED_TRACE(::testing::Message() << target.width() << "x" << target.height());
    const QImage ours = SmoothShrink(photo, target);
    const QImage qts = reference.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_EQ(ours.size(), target);
    long total = 0;
    int worst = 0;
    for (int y = 0; y < target.height(); ++y) {
      for (int x = 0; x < target.width(); ++x) {
        const QRgb a = ours.pixel(x, y), b = qts.pixel(x, y);
        for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
          total += std::abs(d);
          worst = std::max(worst, std::abs(d));
        }
      }
    }
    // The filters place their samples a fraction of a pixel apart; on this picture's slopes
    // that is a few levels. A swapped channel or a shifted block would be tens.
    EXPECT_LE(static_cast<double>(total) / (3.0 * target.width() * target.height()), 4.0);
    EXPECT_LE(worst, 16);
  }
}

TEST(SmoothShrink, OtherFormatsGoToQtAsTheyAre) {
  const QImage image = Photo(64, 48).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(SmoothShrink(image, QSize(20, 15)), image.scaled(20, 15, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace
}  // namespace lumra::testing
