#include "conman/qt/phones_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/lang_files.h"
#include "common/ovcomm_protocol.h"
#include "common/qt/device_icons.h"
#include "common/regedit.h"
#include "common/windows_misc.h"
#include "conman/phones_settings.h"
#include "conman/qt/sample_phones.h"
#include "controls/qt/ov_button_bar3.h"
#include "platform/event_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace conman_qt {
namespace {

using conman::DeviceIcon;
using conman::PhonesColumn;
using conman::PhonesMenu;

class PhonesWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseLanguageFiles(false);
    common::WinVersionNumber = 6.3F;
    host_.AddOneOfEach();
  }
  // English texts: the built-in ones, or those of the shipped language file.
  void UseLanguageFiles(bool shipped) {
    common::LangFolders folders;
    folders.program_dir = home_.path() + "/nolang";
    if (shipped) folders.source_lang_dir = FL_LANG_DIR;
    folders.system_language = "EN";
    common::SetLangFoldersForTesting(folders);
  }
  void TearDown() override {
    window_.reset();
    form_.reset();
    common::ResetLangfile();
  }

  // The form loaded over the sample phones and its window, shown.
  PhonesWindow& Open() {
    form_ = std::make_unique<conman::FormPhonesSettings>(host_);
    form_->Load(true);
    window_ = std::make_unique<PhonesWindow>(*form_, [this] { ++closed_; });
    window_->popup_menu = [this](QMenu* menu, QPoint) { popped_.push_back(menu); };
    window_->resize(640, 420);
    window_->show();
    QApplication::processEvents();
    return *window_;
  }
  QTreeWidget& List() { return *window_->list(); }
  QPoint RowPoint(int row) {
    return List().visualItemRect(List().topLevelItem(row)).center() + QPoint(30, 0);
  }
  void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(List().viewport(), button, modifiers, RowPoint(row));
    QTest::mouseRelease(List().viewport(), button, modifiers, RowPoint(row));
  }
  // The list row of a table entry, -1 when not listed.
  int RowOfEntry(int32_t index) const {
    for (size_t r = 0; r < form_->rows().size(); ++r) {
      if (form_->rows()[r].index == index) return static_cast<int>(r);
    }
    return -1;
  }
  QAction* Action(QMenu* menu, const char* name) {
    for (QAction* a : menu->actions()) {
      if (a->objectName() == name) return a;
    }
    return nullptr;
  }

  fltest::TempHome home_;
  SamplePhonesHost host_;
  std::unique_ptr<conman::FormPhonesSettings> form_;
  std::unique_ptr<PhonesWindow> window_;
  std::vector<QMenu*> popped_;
  int closed_ = 0;
};

// --- list ----------------------------------------------------------------------

TEST_F(PhonesWindowTest, ListsEveryRowWithItsIconColumnsAndColours) {
  PhonesWindow& w = Open();
  ASSERT_EQ(List().topLevelItemCount(), static_cast<int>(form_->rows().size()));
  ASSERT_EQ(List().topLevelItemCount(), 8);
  for (int r = 0; r < List().topLevelItemCount(); ++r) {
    const conman::PhoneRow& row = form_->rows()[static_cast<size_t>(r)];
    QTreeWidgetItem* item = List().topLevelItem(r);
    EXPECT_EQ(item->icon(0).pixmap(16).toImage(),
              common_qt::PhoneIcon(row.icon).pixmap(16).toImage())
        << "row " << r;
    EXPECT_EQ(item->text(2).toStdString(), row.cells[2]);
    EXPECT_EQ(item->text(3).toStdString(), row.cells[3]);
    const QColor back = item->background(2).color();
    if (r % 2 == 1) {
      EXPECT_EQ(back, QColor(236, 241, 250)) << "odd row " << r;
    } else {
      EXPECT_NE(back, QColor(236, 241, 250)) << "even row " << r;
    }
    const bool dimmed = row.icon == DeviceIcon::kBluetoothInRange;
    EXPECT_EQ(item->foreground(2).color() == QColor(112, 112, 112), dimmed) << "row " << r;
  }
  // Normal view: manufacturer, model and name shown; no port, id or speed.
  EXPECT_FALSE(List().isColumnHidden(static_cast<int>(PhonesColumn::kManufacturer)));
  EXPECT_FALSE(List().isColumnHidden(static_cast<int>(PhonesColumn::kName)));
  EXPECT_TRUE(List().isColumnHidden(static_cast<int>(PhonesColumn::kTest)));
  EXPECT_TRUE(List().isColumnHidden(static_cast<int>(PhonesColumn::kPort)));
  EXPECT_EQ(List().headerItem()->text(2), "Manufacturer");
  // F8: detail view with port, identity and speed, in the window as drawn.
  QTest::keyClick(&w, Qt::Key_F8);
  EXPECT_TRUE(form_->details());
  EXPECT_FALSE(List().isColumnHidden(static_cast<int>(PhonesColumn::kPort)));
  EXPECT_FALSE(List().isColumnHidden(static_cast<int>(PhonesColumn::kIdentity)));
  EXPECT_FALSE(List().isColumnHidden(static_cast<int>(PhonesColumn::kBaudRate)));
  const int k800 = RowOfEntry(0);
  EXPECT_EQ(List().topLevelItem(k800)->text(static_cast<int>(PhonesColumn::kPort)), "COM1");
  EXPECT_EQ(List().topLevelItem(k800)->text(static_cast<int>(PhonesColumn::kBaudRate)), "115200");
  // The odd rows' colour reaches the screen.
  const QImage shot = List().viewport()->grab().toImage();
  const QPoint odd = List().visualItemRect(List().topLevelItem(1)).center();
  EXPECT_EQ(shot.pixelColor(odd.x() + 60, odd.y() - 4), QColor(236, 241, 250));
}

TEST_F(PhonesWindowTest, HeaderClicksSortTheListAndFlipTheOrder) {
  Open();
  QHeaderView* header = List().header();
  const int model_column = static_cast<int>(PhonesColumn::kModel);
  const QPoint at(header->sectionViewportPosition(model_column) + 10, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(form_->sort_column(), PhonesColumn::kModel);
  EXPECT_EQ(header->sortIndicatorSection(), model_column);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(List().topLevelItem(0)->text(model_column), "6230i");
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(List().topLevelItem(0)->text(model_column), "W810i");
}

TEST_F(PhonesWindowTest, ShiftClickedRowsAreBothTestedAndTheTestColumnShows) {
  Open();
  const int k800 = RowOfEntry(0);
  const int nokia = RowOfEntry(1);
  Click(k800);
  Click(nokia, Qt::ShiftModifier);
  EXPECT_EQ(form_->SelectedRows().size(), 2U);
  // The selected rows carry the highlight, the others not.
  const QColor highlight = window_->palette().color(QPalette::Highlight);
  EXPECT_EQ(List().topLevelItem(k800)->background(2).color(), highlight);
  EXPECT_EQ(List().topLevelItem(nokia)->background(2).color(), highlight);
  // The right button on a selected row keeps both and pops the command menu.
  Click(nokia, Qt::ShiftModifier, Qt::LeftButton);
  Click(nokia, Qt::ShiftModifier, Qt::LeftButton);
  ASSERT_EQ(form_->SelectedRows().size(), 2U);
  Click(k800, Qt::NoModifier, Qt::RightButton);
  ASSERT_FALSE(popped_.empty());
  QMenu* more = window_->menu(PhonesMenu::kMore);
  EXPECT_EQ(popped_.back(), more);
  // Right-click selected only that row; select both again and test.
  Click(nokia, Qt::ShiftModifier);
  QAction* test = Action(more, "mTestCom");
  ASSERT_NE(test, nullptr);
  EXPECT_TRUE(test->isVisible());
  host_.calls.clear();
  test->trigger();
  std::sort(host_.calls.begin(), host_.calls.end());  // in list order
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"scan 1 mode 4", "scan 3 mode 4"}));
  EXPECT_FALSE(List().isColumnHidden(static_cast<int>(PhonesColumn::kTest)));
  EXPECT_EQ(List().topLevelItem(RowOfEntry(0))->text(1), "Test ...");
  EXPECT_EQ(List().topLevelItem(RowOfEntry(1))->text(1), "Test ...");
}

TEST_F(PhonesWindowTest, ButtonBarShowsTheModelsButtonsAndPopsTheViewMenu) {
  Open();
  controls::ovButtonBar3* bar = window_->button_bar();
  EXPECT_EQ(bar->Caption(0), "View");
  EXPECT_EQ(bar->Caption(3), "More");
  EXPECT_TRUE(bar->Visible_(0));
  EXPECT_FALSE(bar->Visible_(1));
  EXPECT_FALSE(bar->Visible_(2));
  // A USB phone without driver: its tip and the install button show.
  Click(RowOfEntry(2));
  EXPECT_TRUE(bar->Visible_(1));
  EXPECT_TRUE(window_->tip_box()->isVisible());
  EXPECT_EQ(window_->tip_label()->text().toStdString(), form_->tip_text());
  // The tip installs the driver for that entry.
  host_.calls.clear();
  QTest::mousePress(window_->tip_label(), Qt::LeftButton);
  ASSERT_EQ(host_.calls.size(), 1U);
  EXPECT_EQ(host_.calls[0].rfind("driver 2 ", 0), 0U) << host_.calls[0];
  // A click on button 0 (synthesized on the bar) pops the view menu.
  const QRect view = bar->ButtonRect(0);
  QTest::mouseMove(bar, view.center());
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, view.center());
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, view.center());
  ASSERT_FALSE(popped_.empty());
  EXPECT_EQ(popped_.back(), window_->menu(PhonesMenu::kContext));
  // Its "Paired Bluetooth devices" item hides the devices without port.
  QMenu* context = window_->menu(PhonesMenu::kContext);
  const int before = List().topLevelItemCount();
  Action(context, "mBtPaired")->trigger();
  EXPECT_EQ(List().topLevelItemCount(), before - 1);
  EXPECT_TRUE(Action(context, "mBtPaired")->isChecked());
  EXPECT_FALSE(Action(context, "mBtInRange")->isChecked());
}

TEST_F(PhonesWindowTest, DropDownMarkerStandsAfterItsCaptionClearOfTheNextButton) {
  // The shipped captions mark their access keys ("&View"): the "&" is not shown.
  UseLanguageFiles(true);
  Open();
  Click(RowOfEntry(2));  // the install button shows after "View"
  controls::ovButtonBar3* bar = window_->button_bar();
  ASSERT_EQ(bar->Caption(0), "&View");
  ASSERT_TRUE(bar->Visible_(1));
  const controls::ButtonBarItem& view = bar->model().Item(0);
  const controls::ButtonBarItem& install = bar->model().Item(1);
  const int text_end =
      view.caption_left + bar->fontMetrics().size(Qt::TextShowMnemonic, "&View").width();
  constexpr int kMarkerWidth = 7;
  EXPECT_GE(view.marker_left, text_end + 2);
  EXPECT_LE(view.marker_left, text_end + 14) << "the marker drifts towards the next button";
  EXPECT_GE(install.caption_left, view.marker_left + kMarkerWidth + 2)
      << "the next caption starts under the marker";
}

TEST_F(PhonesWindowTest, AltWithTheMenuButtonsLetterPopsItsMenu) {
  // The shipped language file marks the letters ("&View", "&More").
  UseLanguageFiles(true);
  PhonesWindow& w = Open();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_V, Qt::AltModifier);
  ASSERT_EQ(popped_.size(), 1U);
  EXPECT_EQ(popped_.back(), window_->menu(PhonesMenu::kContext));
  QTest::keyClick(&w, Qt::Key_M, Qt::AltModifier);
  ASSERT_EQ(popped_.size(), 2U);
  EXPECT_EQ(popped_.back(), window_->menu(PhonesMenu::kMore));
}

TEST_F(PhonesWindowTest, AltTakesTheLinksUnderlineUntilAModifierIsReleased) {
  PhonesWindow& w = Open();
  List().setFocus();
  auto underlined = [&w] {
    w.close_label()->ensurePolished();
    return w.close_label()->font().underline();
  };
  ASSERT_TRUE(underlined());
  QTest::keyPress(&List(), Qt::Key_Alt, Qt::AltModifier);
  EXPECT_FALSE(underlined());
  QTest::keyRelease(&List(), Qt::Key_Alt);
  EXPECT_TRUE(underlined());
  QTest::keyPress(&List(), Qt::Key_Alt, Qt::AltModifier);
  QTest::keyRelease(&List(), Qt::Key_Shift, Qt::AltModifier);  // any modifier brings it back
  EXPECT_TRUE(underlined());
}

TEST_F(PhonesWindowTest, KeysMoveTheSelectionSwitchTabsAndSizeTheFont) {
  PhonesWindow& w = Open();
  List().setFocus();
  Click(0);
  QTest::keyClick(&List(), Qt::Key_Down);
  EXPECT_EQ(form_->SelectedRows(), std::vector<int32_t>{1});
  QTest::keyClick(&List(), Qt::Key_End);
  EXPECT_EQ(form_->SelectedRows(), std::vector<int32_t>{7});
  EXPECT_EQ(List().topLevelItem(7)->background(2).color(),
            window_->palette().color(QPalette::Highlight));
  const int size = List().font().pointSize();
  QTest::keyClick(&w, Qt::Key_Plus);
  EXPECT_EQ(List().font().pointSize(), size + 1);
  QTest::keyClick(&w, Qt::Key_Minus);
  EXPECT_EQ(List().font().pointSize(), size);
  // Ctrl+Tab switches the page; a bare Tab only moves the focus.
  QTest::keyClick(&w, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(form_->tab(), 1);
  EXPECT_TRUE(window_->search_box(1)->isVisible());
  QTest::keyClick(&w, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(form_->tab(), 0);
  // The legend opens from its link and Esc closes it.
  QTest::mousePress(window_->legend_opener(), Qt::LeftButton);
  EXPECT_TRUE(window_->legend()->isVisible());
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(window_->legend()->isVisible());
}

TEST_F(PhonesWindowTest, SettingsPageSwitchesSearchesAndKeepsTheIgnoreList) {
  Open();
  form_->SelectTab(1);
  window_->Sync();
  // No Nokia layer: its frame stays hidden.
  EXPECT_FALSE(window_->nokia_box(1)->isVisible());
  QCheckBox* serial = window_->search_box(1);
  ASSERT_TRUE(serial->isChecked());
  // The box answers on its indicator and caption, not across its width.
  const QPoint indicator(8, serial->height() / 2);
  QTest::mouseClick(serial, Qt::LeftButton, Qt::NoModifier, indicator);
  ASSERT_FALSE(host_.calls.empty());
  EXPECT_EQ(host_.calls.back(), "off 1");
  EXPECT_FALSE(serial->isChecked());
  // The serial phone leaves the list while its search is off.
  EXPECT_EQ(RowOfEntry(0), -1);
  QTest::mouseClick(serial, Qt::LeftButton, Qt::NoModifier, indicator);
  EXPECT_EQ(host_.calls.back(), "on 1");
  // Typing in the ignore box reaches the manager's list of ignored ports.
  window_->ignore_box()->setFocus();
  QTest::keyClicks(window_->ignore_box(), "COM9 \"Acme Modem\"");
  EXPECT_EQ(host_.ignored, "COM9;Acme Modem");
  // The Nokia boxes show with a layer and read as the search boxes.
  host_.nokia_version = 3;
  form_->Load(true);
  form_->SelectTab(1);
  window_->Sync();
  EXPECT_TRUE(window_->nokia_box(8)->isVisible());
  EXPECT_EQ(window_->nokia_box(8)->text(), window_->search_box(8)->text());
}

TEST_F(PhonesWindowTest, DroppedSuiteInstallerStartsTheDriverInstaller) {
  Open();
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile("/tmp/Nokia_PC_Suite_7.exe")});
  // As a drag does: it enters the list, which takes it, then drops.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(List().viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(List().viewport(), &drop);
  ASSERT_FALSE(host_.calls.empty());
  EXPECT_EQ(host_.calls.back(), "driver -1 5 /tmp/Nokia_PC_Suite_7.exe");
  delete data;
}

TEST_F(PhonesWindowTest, PlaceAndSizeGoToTheModelAndCloseAsksTheOwner) {
  Open();
  window_->resize(700, 450);
  QApplication::processEvents();
  EXPECT_EQ(form_->place().cx, 700 * kTwipsPerPixel);
  EXPECT_EQ(form_->place().cy, 450 * kTwipsPerPixel);
  window_->close();
  EXPECT_EQ(closed_, 1);
  form_->SelectTab(1);
  window_->Sync();
  QTest::mousePress(window_->close_label(), Qt::LeftButton);
  EXPECT_EQ(closed_, 2);
}

TEST_F(PhonesWindowTest, StoredSizeOpensTheWindowAtIt) {
  ASSERT_TRUE(
      common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "cx", "10500"));
  ASSERT_TRUE(
      common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "cy", "7500"));
  form_ = std::make_unique<conman::FormPhonesSettings>(host_);
  form_->Load(true);
  PhonesWindow w(*form_, [] {});
  EXPECT_EQ(w.size(), QSize(700, 500));
}

TEST_F(PhonesWindowTest, MessageBoxSlidesInFromTheRightWaitsAndLeaves) {
  fltest::ScopedVirtualClock clock;
  // The shipped text of message 1 wraps to three lines.
  UseLanguageFiles(true);
  // Qt says what it thinks of the box's geometry as warnings.
  static std::vector<std::string> warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        // (The offscreen platform's own limits are no fault of the window.)
        if (type == QtWarningMsg && !message.startsWith("This plugin does not support")) {
          warnings.push_back(message.toStdString());
        }
      });
  Open();
  QFrame* box = window_->info_box();
  form_->ShowMessage(1);
  window_->Sync();
  QApplication::processEvents();
  qInstallMessageHandler(previous);
  EXPECT_EQ(warnings, std::vector<std::string>{}) << "Qt warned while the window and box opened";
  ASSERT_TRUE(box->isVisible());
  EXPECT_GE(box->x(), window_->width() - 20);  // starts just outside
  EXPECT_EQ(box->findChild<QLabel*>("LabelInfo")->text().toStdString(), form_->info().text());
  platform::PumpUntil([&] { return form_->info().phase() == conman::InfoPhase::kWaiting; }, 2000);
  window_->Sync();
  EXPECT_LE(box->x() + box->width(), window_->width());  // fully inside
  // Every wrapped line of the text fits in the box.
  QApplication::processEvents();
  const QLabel* text = box->findChild<QLabel*>("LabelInfo");
  EXPECT_GE(text->height(), text->heightForWidth(text->width()));
  EXPECT_GE(text->heightForWidth(text->width()), 2 * text->fontMetrics().height());
  EXPECT_GT(box->x(), window_->width() / 2);
  platform::PumpUntil([&] { return !form_->info().visible(); }, 20000);
  window_->Sync();
  EXPECT_FALSE(box->isVisible());
}

}  // namespace
}  // namespace conman_qt
