// Pictures made sRGB by the colour description they carry (Little CMS), as
// browsers and photo viewers show them. A picture that carries none is sRGB
// and is left as it is, at no cost.
#pragma once

#include <QByteArray>
#include <QImage>

#include <array>

namespace decoder {

// Colour primaries and transfer characteristics in ITU-T H.273 codes, as
// PNG's cICP and HEIF's nclx give them (2: unspecified).
struct Cicp {
    int primaries = 2;
    int transfer = 2;
};

// What a file says of its colours, read from its bytes.
struct Embedded {
    QByteArray icc;  // JPEG APP2 "ICC_PROFILE", PNG iCCP, WebP ICCP, TIFF tag 34675
    Cicp cicp;       // PNG cICP
    bool srgb = false;  // PNG sRGB: said to be sRGB, whatever else it says
    double gamma = 0;   // PNG gAMA: the encoding exponent (0.45455 for 2.2); 0 when absent
    std::array<double, 8> chromaticities{};  // PNG cHRM: white, red, green, blue (x, y); zeros when absent
    bool cmykJpeg = false;  // a JPEG of four components, which Qt makes RGB without its profile
};

// The colour description in a JPEG, PNG, WebP or TIFF file's bytes; nothing
// for other formats or bytes too damaged to tell.
Embedded ReadEmbedded(const QByteArray& bytes);

// `image` converted to sRGB from the ICC profile `icc`: unchanged when `icc`
// is empty, sRGB already, damaged, or not for pictures of `image`'s kind.
// 16-bit pictures stay 16 bits; a colour table is converted in place of its
// pixels; a grey picture with an RGB-bound profile comes back 32 bits. The
// result's colour space is sRGB when converted, so nothing converts twice.
QImage ToSrgb(QImage image, const QByteArray& icc);
// `image` converted to sRGB from the primaries and transfer `cicp` names;
// unchanged for sRGB, unspecified, or codes without a fixed meaning here.
QImage ToSrgb(QImage image, Cicp cicp);
// `image` converted by what `colour` says, in PNG's order of precedence
// (cICP, then iCCP, then sRGB, then gAMA with cHRM).
QImage ToSrgb(QImage image, const Embedded& colour);

// Settles Little CMS (its plug-ins, its threads) by converting a small
// picture; must come before the decoder is confined.
void LoadColour();

}  // namespace decoder
