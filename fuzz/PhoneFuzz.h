// What fuzz_heif and fuzz_jxl check of their reader: arbitrary bytes decoded
// for every use, as the decoder process decodes them, each result whole (a
// picture or a reason, at the size asked, within the pixel bound).
#pragma once

#include "decoder/Decode.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace fuzzsupport {

using Reader = decoder::Result (*)(const QByteArray&, const decoder::Request&);

// libheif and libjxl are the system's uninstrumented libraries: libFuzzer
// sees no edge inside them. It does see these counters, one per outcome
// (use, the library's reason, size class), so an input with a new one is kept.
__attribute__((used, section("__libfuzzer_extra_counters"))) inline std::uint8_t Outcomes[4096];

inline void Check(bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

inline int SizeClass(int side)
{
    int bits = 0;
    while (side > 0 && bits < 15)
        side >>= 1, ++bits;
    return bits;
}

inline void DecodeEveryWay(const std::uint8_t* data, std::size_t size, Reader read)
{
    using decoder::Use;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // A browser's thumbnail, the profile's frame, the whole picture within a
    // bound small enough to keep each run quick.
    const decoder::Request requests[] = {
        {Use::Probe, {}}, {Use::Thumbnail, {79, 75}}, {Use::View, {225, 225}}, {Use::Natural, {}, 1 << 20}};
    for (std::size_t k = 0; k < std::size(requests); ++k) {
        const decoder::Request& request = requests[k];
        const decoder::Result got = read(bytes, request);
        if (request.use == Use::Probe)
            Check(got.image.isNull(), "a probe decodes no pixel");
        else
            Check(got.image.isNull() != got.error.empty(), "a picture or a reason, never both nor neither");
        if (!got.image.isNull()) {
            Check(!got.natural.isEmpty(), "a picture has a natural size");
            if (request.use == Use::Natural)
                Check(qint64(got.image.width()) * got.image.height() <= request.maxPixels, "within the pixel bound");
            else
                Check(got.image.size() == request.size, "a thumbnail or a view has the size asked");
        }
        const std::size_t key =
            qHashMulti(0, k, std::hash<std::string>()(got.error), got.image.isNull(), SizeClass(got.natural.width()),
                       SizeClass(got.natural.height()), got.image.hasAlphaChannel());
        Outcomes[key % sizeof Outcomes] = 1;
    }
}

}  // namespace fuzzsupport
