// The lies of the fake decoder (fake_decoder.cpp), each told in answer to a
// picture that names it: the pool replaces a decoder in the background with
// the arguments of that moment, so the picture, not an argument, picks it.
#pragma once

#include <QByteArray>

#include <optional>

namespace lies {

enum class Lie {
    Honest,           // the pixels asked for, as the real decoder sends them
    ShortMapping,     // a sealed memfd holding half the pixels the reply claims
    Unsealed,         // a memfd of the pixels, unsealed, emptied once sent
    WritableMapping,  // sealed but for writes: still mapped writable, written on after it is sent
    WiderThanAsked,   // a picture one pixel wider than asked for
    ColourTable,      // 8 bits a pixel through a colour table the reply does not carry
    NotAReply,        // a message of the size of a reply, with another magic
    ShortMessage,     // half a reply
    NoReply,          // the decoder ends without a word
};

inline constexpr char Marker[] = "VELORA-LIE:";

inline QByteArray File(Lie lie)
{
    return Marker + QByteArray::number(int(lie));
}

inline std::optional<Lie> Read(const QByteArray& bytes)
{
    if (!bytes.startsWith(Marker))
        return std::nullopt;
    bool ok = false;
    const int n = bytes.mid(qsizetype(sizeof Marker - 1)).toInt(&ok);
    if (!ok || n < 0 || n > int(Lie::NoReply))
        return std::nullopt;
    return Lie(n);
}

// The colour of the honest pixels.
inline constexpr unsigned HonestColour = 0xff336699;

}  // namespace lies
