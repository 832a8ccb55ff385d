// The files the hostile image reader (a plugin built for the tests only)
// takes for its own: a PNG header and a chunk of ours naming what the reader
// does when it decodes the file. What it then does is in the colour of the
// picture it hands back, when it lives to hand one back. Any other file is
// not its: the program's own readers decode it.
#pragma once

#include <QByteArray>
#include <QRgb>

#include <optional>
#include <string>

namespace hostile {

// The chunk's text: the marker, the action and its argument after a colon.
inline constexpr char Marker[] = "VELORA-HOSTILE:";

// "crash", "hang", "allocate", "open" (a file, the argument), "write" (a new
// file, the argument), "socket" (a TCP connect to 127.0.0.1, the argument the
// port), "fork" or "exec".
struct Order {
    std::string action, argument;
};

// The natural size of every picture of the reader's.
inline constexpr int Side = 16;

// The reader looks no further than this into a file.
inline constexpr int HeadBytes = 512;

inline std::string BigEndian(unsigned v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A 16 x 16 PNG's header, then the order in a private chunk ("vlHo"). The
// checksums are left zero: no reader of ours checks them.
inline std::string File(const Order& order)
{
    const std::string text = Marker + order.action + (order.argument.empty() ? "" : ":" + order.argument) + "\n";
    const std::string crc(4, '\0');
    return "\x89PNG\r\n\x1a\n" + BigEndian(13) + "IHDR" + BigEndian(Side) + BigEndian(Side) +
           std::string("\x08\x02\x00\x00\x00", 5) + crc + BigEndian(unsigned(text.size())) + "vlHo" + text + crc;
}

// The order in a file's first bytes, if it is marked.
inline std::optional<Order> Read(const QByteArray& head)
{
    if (!head.startsWith("\x89PNG\r\n\x1a\n"))
        return std::nullopt;
    const qsizetype at = head.indexOf(Marker);
    const qsizetype end = head.indexOf('\n', at);
    if (at < 0 || end < 0)
        return std::nullopt;
    const std::string text =
        head.mid(at + qsizetype(sizeof Marker - 1), end - at - qsizetype(sizeof Marker - 1)).toStdString();
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return Order{text, {}};
    return Order{text.substr(0, colon), text.substr(colon + 1)};
}

// What a call returned: red its errno, green full when it succeeded, blue
// the reader's mark (so that no other picture reads as an outcome).
struct Outcome {
    bool succeeded = false;
    int error = 0;
};

inline constexpr int Mark = 0x5a;

inline QRgb Colour(const Outcome& outcome)
{
    return qRgb(outcome.error & 0xff, outcome.succeeded ? 0xff : 0, Mark);
}

inline std::optional<Outcome> FromColour(QRgb colour)
{
    if (qBlue(colour) != Mark || (qGreen(colour) != 0 && qGreen(colour) != 0xff))
        return std::nullopt;
    return Outcome{qGreen(colour) == 0xff, qRed(colour)};
}

}  // namespace hostile
