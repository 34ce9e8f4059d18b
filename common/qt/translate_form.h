// The language files applied to Qt windows.
//
// A control's key is its objectName; a member of a control array carries
// its index in the dynamic property "index" (int), so that "LabelKey" with
// index 4 is looked up as "LabelKey(4)" (an objectName that already reads
// "LabelKey(4)" works too). The section is the objectName of the control's
// window, or the key itself for a window. A found text "caption|tip" sets
// the caption and the tool tip; a text without "|" sets the caption, or the
// text of a control without caption (line edits, text boxes), or else the
// tool tip. Captions: a window's title, a button's, label's, group box's,
// menu's or action's text. Line breaks of the file (CR LF) become "\n". A
// missing key leaves the control as it was; nothing here throws.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

namespace common {

// The property that marks a control-array member's index.
inline constexpr const char* kControlIndexProperty = "index";

// The control's key (objectName, index and extra part).
QString LangKeyOf(const QObject* control, const QString& extra);
// The section of a control: the objectName of its window.
QString LangSectionOf(const QObject* control);

void TranslateControl(QObject* control, const QString& extra = QString());
// The window itself, then every child widget and action, without extra part.
void TranslateForm(QWidget* form);

}  // namespace common
