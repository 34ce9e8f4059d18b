/*
 * Checks that every device kind renders to a distinct, well-filled 32-pixel image and that a ratio
 * of 2 doubles the physical size. Also checks that the SVG subset paints a rect and a path where
 * expected, and rejects text with no view box, cut-off XML and non-XML.
 */
#include "common/qt/device_icons.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <vector>

namespace common_qt {
namespace {

TEST(PhoneIcons, EveryKindDrawsItsOwnPicture) {
  std::vector<QImage> images;
  for (int i = 0; i < common::kDeviceIconCount; ++i) {
    const QImage image = RenderPhoneIcon(static_cast<common::DeviceIcon>(i), 32);
    ASSERT_FALSE(image.isNull()) << "icon " << i;
    EXPECT_EQ(image.size(), QSize(32, 32));
    int opaque = 0;
    for (int y = 0; y < 32; ++y) {
      // Pixels above half alpha count as opaque; more than 100 of the 1024 are needed.
      for (int x = 0; x < 32; ++x) opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    EXPECT_GT(opaque, 100) << "icon " << i << " is nearly empty";
    for (size_t j = 0; j < images.size(); ++j) {
      EXPECT_NE(image, images[j]) << "icons " << i << " and " << j << " look the same";
    }
    images.push_back(image);
  }
  const QImage doubled = RenderPhoneIcon(common::DeviceIcon::kUsb, 16, 2.0);
  EXPECT_EQ(doubled.size(), QSize(32, 32));
  EXPECT_EQ(doubled.devicePixelRatio(), 2.0);
}

TEST(PhoneIcons, SvgSubsetDrawsShapesAndRejectsWhatItCannotRead) {
  const QImage square = RenderSimpleSvg(
      R"(<svg viewBox="0 0 10 10"><rect x="0" y="0" width="5" height="10" fill="#ff0000"/>
         <path d="M5 0 L10 0 L10 10 L5 10 Z" fill="#0000ff"/></svg>)",
      10);
  ASSERT_FALSE(square.isNull());
  // With a 0 0 10 10 view box at 10 pixels the scale is 1, so x 2 lies in the red rect and x 8 in
  // the blue path.
  EXPECT_EQ(square.pixelColor(2, 5), QColor(255, 0, 0));
  EXPECT_EQ(square.pixelColor(8, 5), QColor(0, 0, 255));
  EXPECT_TRUE(RenderSimpleSvg(R"(<svg width="10"><rect/></svg>)", 10).isNull());
  EXPECT_TRUE(RenderSimpleSvg("<svg viewBox=\"0 0 1 1\"><rect", 10).isNull());
  EXPECT_TRUE(RenderSimpleSvg("not svg at all", 10).isNull());
}

}  // namespace
}  // namespace common_qt
