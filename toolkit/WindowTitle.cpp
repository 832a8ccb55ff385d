#include "toolkit/WindowTitle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iconv.h>
#include <xcb/xcb.h>

namespace toolkit {

namespace {

// The JIS X 0208 code of `c` as EUC-JP writes it (row and cell, 0xA1 to 0xFE
// each), or 0. Microsoft's table is the second try, for the characters that
// Windows files bring (～ U+FF5E, － U+FF0D, ∥ U+2225) on the same codes.
unsigned JisCode(char32_t c)
{
    static const std::array<iconv_t, 2> tables = {iconv_open("EUC-JP", "UTF-32LE"),
                                                  iconv_open("EUC-JP-MS", "UTF-32LE")};
    for (iconv_t table : tables) {
        if (table == reinterpret_cast<iconv_t>(-1))
            continue;
        char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF), static_cast<char>(c >> 16 & 0xFF),
                      static_cast<char>(c >> 24 & 0xFF)};
        char out[4];
        char *from = in, *to = out;
        size_t inLeft = sizeof in, outLeft = sizeof out;
        iconv(table, nullptr, nullptr, nullptr, nullptr);
        if (iconv(table, &from, &inLeft, &to, &outLeft) == static_cast<size_t>(-1) || to - out != 2)
            continue;
        const unsigned row = static_cast<unsigned char>(out[0]), cell = static_cast<unsigned char>(out[1]);
        // JIS X 0208 fills rows 1 to 8 and 16 to 84; the others are vendors' (NEC's 13, IBM's 89 to 92).
        const bool standard = (row >= 0xA1 && row <= 0xA8) || (row >= 0xB0 && row <= 0xF4);
        if (standard && cell >= 0xA1 && cell <= 0xFE)
            return row << 8 | cell;
    }
    return 0;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

void WriteName(QWidget* widget)
{
    // Qt writes ASCII right in any locale.
    const QString title = widget->windowTitle();
    if (std::all_of(title.begin(), title.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return;
    const QWindow* window = widget->windowHandle();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !window->handle() || !x11)
        return;  // no native window yet: written when it is shown
    const QByteArray text = CompoundText(title);
    xcb_connection_t* connection = x11->connection();
    static const xcb_atom_t compound = Atom(connection, "COMPOUND_TEXT");
    const xcb_atom_t type = text.contains('\x1b') ? compound : xcb_atom_t{XCB_ATOM_STRING};
    if (type == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), XCB_ATOM_WM_NAME,
                        type, 8, static_cast<uint32_t>(text.size()), text.constData());
}

// Writes the name after Qt has: a title set on a native window is written at
// once (the change event comes after), and a native window's first name before
// its map (the show event comes before).
class NameKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange)
            WriteName(static_cast<QWidget*>(watched));
        return false;
    }
};

}  // namespace

QByteArray CompoundText(const QString& title)
{
    QByteArray text;
    bool jisInRight = false;  // compound text begins with Latin-1 in GR
    for (const char32_t c : title.toUcs4()) {
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else if (c >= 0xA0 && c <= 0xFF) {
            if (jisInRight)
                text += "\x1b-A";
            jisInRight = false;
            text += static_cast<char>(c);
        } else if (const unsigned code = JisCode(c)) {
            if (!jisInRight)
                text += "\x1b$)B";
            jisInRight = true;
            text += static_cast<char>(code >> 8);
            text += static_cast<char>(code & 0xFF);
        } else {
            text += '?';
        }
    }
    return text;
}

void KeepWindowNameLegible(QWidget* window)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        window->installEventFilter(new NameKeeper(window));
}

}  // namespace toolkit
