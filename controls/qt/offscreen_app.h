// Test fixture for the widgets: the application comes from the tests' own
// main (offscreen platform); a grab renders a widget as the screen would.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

namespace controls {

class OffscreenApp : public ::testing::Test {
 protected:
  static QImage Grab(QWidget& widget) { return widget.grab().toImage(); }
};

}  // namespace controls
