/*
 * Builds the About dialog: a bold title, a version line, a build line and three underlined link
 * labels stacked above a right-aligned OK button. The constructor lays out the widgets, runs
 * TranslateForm over the form, then fills in version and build and watches the link labels. A
 * mouse release on a link label reaches eventFilter, which passes that label's target to
 * open_link. The target is kept in the label's tooltip.
 */
#include "keytap/qt/about_box.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/qt/translate_form.h"
#include "keytap/qt/links.h"

namespace keytap {

namespace {

// The label only looks like a hyperlink. Its tooltip holds the target that eventFilter opens, so
// the shown text and the target can differ.
QLabel* Link(QWidget* parent, const char* name, const char* text, const char* tip) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setToolTip(QString::fromLatin1(tip));
  l->setCursor(Qt::PointingHandCursor);
  l->setStyleSheet(QStringLiteral("color: rgb(18,33,85); text-decoration: underline;"));
  return l;
}

}  // namespace

AboutBox::AboutBox(QWidget* keypad)
    : QDialog(keypad, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About Fernlink Keytap"));
  open_link = [](const QString& target) { ExecApp(target.toStdString()); };
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QString::fromLatin1(kProductName), this);
  title->setObjectName(QStringLiteral("Label1"));
  QFont tf = title->font();
  tf.setPointSize(14);
  tf.setBold(true);
  title->setFont(tf);
  version_ = new QLabel(QStringLiteral("Version %v"), this);
  version_->setObjectName(QStringLiteral("Label2"));
  build_ = new QLabel(this);
  build_->setObjectName(QStringLiteral("Label10"));
  web_ = Link(this, "Label3", "Fernlink Keytap", "https://www.orvale.example/keytap.html");
  mail_ = Link(this, "Label5", "Write to us", "support@orvale.example");
  maker_ = Link(this, "Label7", "Orvale on the web", "https://www.orvale.example/");
  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setObjectName(QStringLiteral("cmdOK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  for (QWidget* w : std::initializer_list<QWidget*>{title, version_, build_, web_, mail_, maker_}) {
    layout->addWidget(w);
  }
  layout->addSpacing(8);
  layout->addWidget(ok, 0, Qt::AlignRight);

  // The %v marker is replaced only after translation, so a translated "Version %v" text still gets
  // the version and the beta mark.
  common::TranslateForm(this);
  version_->setText(version_->text().replace(
      QLatin1String("%v"), QString::fromStdString(VersionText()) + QStringLiteral("   (beta)")));
  build_->setText(QStringLiteral("Build %1").arg(kVersionRevision));
  for (QLabel* l : {web_, mail_, maker_}) l->installEventFilter(this);
  adjustSize();
  // The width is at least 320 pixels, and the size is fixed at whatever the layout asked for.
  setFixedSize(std::max(320, width()), height());
  // Moves the dialog so that its centre lands on the centre of the keypad window's geometry.
  if (keypad) move(keypad->geometry().center() - rect().center());
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event) {
  // Only button releases count, and only while open_link is set. Returning true consumes the
  // release.
  if (event->type() == QEvent::MouseButtonRelease && open_link) {
    if (watched == mail_) {
      // The mail label's tooltip holds the bare address, so the mailto: scheme is added here.
      open_link(QStringLiteral("mailto:") + mail_->toolTip());
      return true;
    }
    if (watched == web_ || watched == maker_) {
      open_link(static_cast<QLabel*>(watched)->toolTip());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace keytap
