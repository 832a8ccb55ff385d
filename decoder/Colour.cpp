#include "decoder/Colour.h"

namespace decoder {

// The conversion lands next; until then every picture stays as decoded.

Embedded ReadEmbedded(const QByteArray&)
{
    return {};
}

QImage ToSrgb(QImage image, const QByteArray&)
{
    return image;
}

QImage ToSrgb(QImage image, Cicp)
{
    return image;
}

QImage ToSrgb(QImage image, const Embedded&)
{
    return image;
}

void LoadColour() {}

}  // namespace decoder
