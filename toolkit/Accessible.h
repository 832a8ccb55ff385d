// What assistive tools (screen readers) are told about the windows and
// controls beyond Qt's defaults: window and dialog roles, pictures as images
// or buttons, value labels tied to their headings, the name list's items, and
// controls left out of the tree; notifications.
#pragma once

#include <QString>

class QComboBox;
class QLabel;
class QWidget;

namespace toolkit {

// Installs the toolkit's interfaces, once; the controls call it, so that it
// comes after Qt's own (the newest factory is asked first).
void InstallAccessibility();

// `value` is labelled by `heading`, or, where the window shows no heading, by
// `name` alone.
void SetHeading(QLabel& value, QLabel* heading, const QString& name = {});

// Left out of its window's tree (a blank slot is no control to a screen reader).
void SetHiddenFromAssistiveTools(QWidget& widget, bool hidden);

// Reads `text` out as a notification of `window`, for news that moves no
// focus (a page turned under the focused button). Qt 6.4 has no announcement
// of its own, and the name and description changes it tells carry no text.
void Announce(QWidget& window, const QString& text);

// Tells screen readers that the current item of `list` has the focus, as a
// drop-down list's items are its children: they read out the name now shown
// (a closed list's own name changes go unspoken).
void FocusCurrentItem(QComboBox& list);

}  // namespace toolkit
