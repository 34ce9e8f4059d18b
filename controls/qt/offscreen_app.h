// Test fixture: one Qt application for the whole test run, drawing without
// a display (offscreen platform).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

namespace controls {

class OffscreenApp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "controls_qt_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own globals may be gone by the time statics die.
    static auto* app = new QApplication(argc, argv);
    (void)app;
  }

  static QImage Grab(QWidget& widget) { return widget.grab().toImage(); }
};

}  // namespace controls
