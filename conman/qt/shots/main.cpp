// phoneswindowshots: the phones window in its looks, as PNG files, drawn
// without a display (Qt's offscreen platform) over sample phones: the
// phones page in normal and detail view, the settings page, both pop-up
// menus and the message box, in English and in German.
// Usage: phoneswindowshots OUTPUT-FOLDER
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/lang_files.h"
#include "common/windows_misc.h"
#include "conman/phones_settings.h"
#include "conman/qt/phones_window.h"
#include "conman/qt/sample_phones.h"
#include "controls/qt/ov_button_bar3.h"
#include "platform/event_loop.h"
#include "platform/qt/qt_event_loop.h"

namespace {

bool Save(const QImage& image, const QString& file) {
  if (image.isNull() || !image.save(file, "PNG")) {
    std::fprintf(stderr, "phoneswindowshots: cannot write %s: check that the folder is writable\n",
                 file.toLocal8Bit().constData());
    return false;
  }
  std::printf("wrote %s (%dx%d)\n", file.toLocal8Bit().constData(), image.width(), image.height());
  return true;
}

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The window with a menu drawn where it pops up.
QImage WithMenu(conman_qt::PhonesWindow& window, QMenu* menu, QPoint global) {
  QImage shot = window.grab().toImage();
  menu->adjustSize();
  menu->ensurePolished();
  const QImage menu_image = menu->grab().toImage();
  const QPoint at = window.mapFromGlobal(global);
  QImage canvas(std::max(shot.width(), at.x() + menu_image.width()),
                std::max(shot.height(), at.y() + menu_image.height()), QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.drawImage(0, 0, shot);
  painter.drawImage(at, menu_image);
  painter.end();
  return canvas;
}

// Every look in one language; false when a file could not be written.
bool ShotsIn(const QString& folder, const QString& suffix) {
  conman_qt::SamplePhonesHost host;
  host.AddOneOfEach();
  conman::FormPhonesSettings form(host);
  form.Load(true);
  conman_qt::PhonesWindow window(form, [] {});
  QMenu* popped = nullptr;
  QPoint popped_at;
  window.popup_menu = [&](QMenu* menu, QPoint global) {
    popped = menu;
    popped_at = global;
  };
  window.resize(620, 400);
  window.show();
  // A selected USB phone without driver shows its tip and button.
  form.MouseDownOnRow(3, false, false);
  window.Sync();
  Settle();
  bool ok = Save(window.grab().toImage(), folder + "/phones-list-" + suffix + ".png");

  // View menu from button 0.
  const QRect view = window.button_bar()->ButtonRect(0);
  form.ButtonClick(conman::PhonesButton::kView);
  window.Sync();
  popped = nullptr;
  emit window.button_bar()->Click(0);
  if (popped != nullptr) {
    ok = Save(WithMenu(window, popped, popped_at),
              folder + "/phones-menu-view-" + suffix + ".png") &&
         ok;
  }
  (void)view;

  // Command menu by the right button on the paired Bluetooth phone (the
  // second row when sorted by kind).
  popped = nullptr;
  form.MouseDownOnRow(1, false, true);
  const conman::PhonesMenu which = form.TakePopup();
  window.Sync();
  if (which == conman::PhonesMenu::kMore) {
    const QRect row = window.list()->visualItemRect(window.list()->topLevelItem(1));
    const QPoint global = window.list()->viewport()->mapToGlobal(row.center());
    ok = Save(WithMenu(window, window.menu(which), global),
              folder + "/phones-menu-more-" + suffix + ".png") &&
         ok;
  }

  // The message box, fully slid in.
  form.ShowMessage(1);
  window.Sync();
  platform::PumpUntil([&] { return form.info().phase() == conman::InfoPhase::kWaiting; }, 5000);
  window.Sync();
  Settle();
  ok = Save(window.grab().toImage(), folder + "/phones-message-" + suffix + ".png") && ok;
  form.info().Hide();

  // Detail view with the legend open.
  form.MenuCommand(conman::PhonesMenuItem::kDetails);
  form.ShowLegend(true);
  window.resize(900, 400);
  window.Sync();
  Settle();
  ok = Save(window.grab().toImage(), folder + "/phones-details-" + suffix + ".png") && ok;
  form.MenuCommand(conman::PhonesMenuItem::kDetails);
  form.ShowLegend(false);

  // Settings page, with a Nokia layer so that its boxes show.
  host.nokia_version = 1;
  form.Load(true);
  form.SelectTab(1);
  form.SetIgnoreText("COM7 \"Acme Modem 56k\"");
  window.resize(620, 400);
  window.Sync();
  Settle();
  ok = Save(window.grab().toImage(), folder + "/phones-settings-" + suffix + ".png") && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: phoneswindowshots OUTPUT-FOLDER\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The window's settings go to a private home, never the user's.
  QDir temp = QDir::temp();
  const QString home = temp.filePath(QString("phoneswindowshots-%1").arg(getpid()));
  temp.mkpath(home);
  setenv("FERNLINK_HOME", home.toLocal8Bit().constData(), 1);
  QApplication app(argc, argv);
  platform::UseQtEventLoop();
  common::WinVersionNumber = 6.3F;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  bool ok = true;
  for (const auto& [language, suffix] : {std::pair{"EN", "en"}, std::pair{"DE", "de"}}) {
    common::LangFolders folders;
    folders.program_dir = home.toStdString() + "/nolang";
    folders.source_lang_dir = FL_LANG_DIR;
    folders.system_language = language;
    common::SetLangFoldersForTesting(folders);
    ok = ShotsIn(folder, suffix) && ok;
  }
  platform::StopUsingQtEventLoop();
  QDir(home).removeRecursively();
  return ok ? 0 : 1;
}
