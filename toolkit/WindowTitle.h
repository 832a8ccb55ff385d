// The window title as window managers that read only the old ICCCM name
// (WM_NAME) see it. Qt writes the title's UTF-8 bytes there typed as Latin-1
// (STRING) when the locale is not UTF-8, so Japanese shows as mojibake.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace toolkit {

// `title` as compound text (ISO 2022): ASCII in GL; Latin-1's upper half, or
// JIS X 0208 as EUC-JP writes it, in GR, each designated where it begins. A
// character in none of them is written "?" (the whole title is in
// _NET_WM_NAME). Without an escape sequence the bytes are Latin-1 (STRING).
QByteArray CompoundText(const QString& title);

// Keeps WM_NAME of the top-level `window` the compound text of its title, from
// the native window's creation on; on the X11 (xcb) platform only.
void KeepWindowNameLegible(QWidget* window);

}  // namespace toolkit
