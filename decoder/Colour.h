// Pictures made sRGB by the colour description they carry (Little CMS), as
// browsers and photo viewers show them. A picture that carries none is sRGB
// and is left as it is, at no cost.
#pragma once

#include <QByteArray>
#include <QImage>

#include <array>
#include <string>

namespace decoder {

// Colour primaries and transfer characteristics in ITU-T H.273 codes, as
// PNG's cICP and HEIF's nclx give them (2: unspecified).
struct Cicp {
    int primaries = 2;
    int transfer = 2;
};

// What a file says of its colours, read from its bytes.
struct Embedded {
    QByteArray icc;                          // JPEG APP2 "ICC_PROFILE", PNG iCCP, WebP ICCP, TIFF tag 34675
    Cicp cicp;                               // PNG cICP
    bool srgb = false;                       // PNG sRGB: said to be sRGB, whatever else it says
    double gamma = 0;                        // PNG gAMA: the encoding exponent (0.45455 for 2.2); 0 when absent
    std::array<double, 8> chromaticities{};  // PNG cHRM: white, red, green, blue (x, y); zeros when absent
    bool cmykJpeg = false;                   // a JPEG of inks (CMYK, YCCK); `icc` then only when it is for inks
};

// The colour description in a JPEG, PNG, WebP or TIFF file's bytes; nothing
// for other formats or bytes too damaged to tell.
Embedded ReadEmbedded(const QByteArray& bytes);

// `image` converted to sRGB from the ICC profile `icc`: unchanged when `icc`
// is empty, sRGB already, damaged, or not for pictures of `image`'s kind.
// 16-bit pictures stay 16 bits, grey ones grey; a colour table is converted
// in place of its pixels. The result's colour space is sRGB when converted,
// and a picture whose colour space is sRGB is not converted (twice).
QImage ToSrgb(QImage image, const QByteArray& icc);
// `image` converted to sRGB from the primaries and transfer `cicp` names;
// unchanged for sRGB, for unspecified codes, and for PQ and HLG, which would
// need a tone mapping.
QImage ToSrgb(QImage image, Cicp cicp);
// `image` converted by what `colour` says, in PNG's order of precedence
// (cICP, then iCCP, then sRGB, then gAMA with cHRM); a gAMA of 1/2.2 without
// other primaries is taken as sRGB. A CMYK JPEG is left as it is (see
// ReadCmykJpeg).
QImage ToSrgb(QImage image, const Embedded& colour);

// A CMYK JPEG's pixels converted by the profile it carries, `icc`, from the
// ink values libjpeg decodes: Qt's reader makes them RGB as ideal inks would
// be (each times black), and the inks cannot be had back from that. At
// `scaled` when valid (DCT-scaled, then smoothly, as Qt's reader does), as
// stored (no EXIF turn). Empty, with `error` set, when it is damaged or would
// hold more than `limitBytes`.
QImage ReadCmykJpeg(const QByteArray& bytes, const QByteArray& icc, QSize scaled, qint64 limitBytes,
                    std::string& error);

// Converts small pictures, which must come before the decoder is confined:
// Little CMS dates each profile it makes, and glibc reads /etc/localtime the
// first time; the tables of sRGB codes are filled.
void LoadColour();

}  // namespace decoder
