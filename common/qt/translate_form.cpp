/*
 * Applies language-file texts to Qt controls. TranslateControl builds the key with LangKeyOf and
 * the section with LangSectionOf, which climbs to the owning window through WindowOf. It then
 * fetches the text, splits off a tool tip, and routes each part to SetCaption, SetText or
 * SetToolTip by the control's type. TranslateForm runs it over a window, then over all its
 * descendant widgets and actions.
 */
#include "common/qt/translate_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>

#include "common/lang_files.h"

namespace common {
namespace {

QString FromFile(const std::string& text) {
  QString result = QString::fromStdString(text);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

// The window a control belongs to: a widget's window, an action's or
// other object's nearest widget ancestor's window; null for none. A pop-up
// menu is a window of its own to Qt but belongs to the window it pops up
// from.
const QWidget* WindowOf(const QObject* control) {
  for (const QObject* o = control; o != nullptr; o = o->parent()) {
    const auto* widget = qobject_cast<const QWidget*>(o);
    if (widget == nullptr) continue;
    const QWidget* window = widget->window();
    // Take an action in a pop-up menu parented to the form: jumping to the menu lets the next step
    // go on at the menu's parent, so the action's window is the form. A menu without a parent is
    // its own window.
    if (qobject_cast<const QMenu*>(window) != nullptr && window->parent() != nullptr) {
      o = window;
      continue;
    }
    return window;
  }
  return nullptr;
}

// Sets the caption; false when the control has none.
bool SetCaption(QObject* control, const QString& text) {
  // QMenu is tested first because a pop-up menu is also a window widget and would otherwise get a
  // window title instead of its title.
  if (auto* menu = qobject_cast<QMenu*>(control)) {
    menu->setTitle(text);
    return true;
  }
  if (auto* widget = qobject_cast<QWidget*>(control); widget != nullptr && widget->isWindow()) {
    widget->setWindowTitle(text);
    return true;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
    return true;
  }
  if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
    return true;
  }
  if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(text);
    return true;
  }
  if (auto* action = qobject_cast<QAction*>(control)) {
    action->setText(text);
    return true;
  }
  // The system's own controls (ovButton3, ...) carry a Caption property.
  if (control->metaObject()->indexOfProperty("Caption") >= 0) {
    return control->setProperty("Caption", text);
  }
  return false;
}

// Sets the text of a control without caption; false when it has none.
bool SetText(QObject* control, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    line->setText(text);
    return true;
  }
  if (auto* edit = qobject_cast<QTextEdit*>(control)) {
    edit->setPlainText(text);
    return true;
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setPlainText(text);
    return true;
  }
  return false;
}

void SetToolTip(QObject* control, const QString& text) {
  if (auto* widget = qobject_cast<QWidget*>(control)) {
    widget->setToolTip(text);
  } else if (auto* action = qobject_cast<QAction*>(control)) {
    action->setToolTip(text);
  }
}

}  // namespace

QString LangKeyOf(const QObject* control, const QString& extra) {
  if (control == nullptr) return QString();
  const QVariant index = control->property(kControlIndexProperty);
  bool ok = false;
  // -1 is passed when the property is missing or does not convert to an int.
  const int value = index.toInt(&ok);
  return QString::fromStdString(LangKey(control->objectName().toStdString(),
                                        index.isValid() && ok ? value : -1, extra.toStdString()));
}

QString LangSectionOf(const QObject* control) {
  const QWidget* window = WindowOf(control);
  // A window, or a control with no window, uses its own key as its section, so the form "FormTest"
  // is looked up in section "FormTest".
  if (window == nullptr || window == control) return LangKeyOf(control, QString());
  return window->objectName();
}

void TranslateControl(QObject* control, const QString& extra) {
  if (control == nullptr || control->objectName().isEmpty()) return;
  const QString key = LangKeyOf(control, extra);
  const std::string text = GetLangText(LangSectionOf(control).toStdString(), key.toStdString());
  // An empty text leaves the control as designed, so the file cannot blank a caption.
  if (text.empty()) return;
  const LangCaption parts = SplitLangCaption(text);
  if (parts.has_tooltip) {
    // The result of SetCaption is ignored here, so a line edit given "a|b" gets only its tool tip.
    SetCaption(control, FromFile(parts.caption));
    SetToolTip(control, FromFile(parts.tooltip));
    return;
  }
  const QString value = FromFile(parts.caption);
  if (!SetCaption(control, value) && !SetText(control, value)) SetToolTip(control, value);
}

void TranslateForm(QWidget* form) {
  if (form == nullptr) return;
  TranslateControl(form);
  // findChildren searches all descendants, so grandchildren, menus and the actions inside menus
  // are reached too.
  for (QWidget* child : form->findChildren<QWidget*>()) TranslateControl(child);
  for (QAction* action : form->findChildren<QAction*>()) TranslateControl(action);
}

}  // namespace common
