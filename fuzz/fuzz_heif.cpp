// Arbitrary bytes as a HEIF file (HEIC, AVIF), through libheif's reader as
// the decoder process runs it, for every use.
#include "decoder/Heif.h"
#include "fuzz/PhoneFuzz.h"

// libheif 1.15 keeps the dav1d data of an AV1 picture that fails to decode
// (a few dozen bytes each): the library's to mend, not this target's to find.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdav1d.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    decoder::LoadHeif();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::DecodeEveryWay(data, size, decoder::DecodeHeif);
    // What the program reads of the same bytes for a decode's memory budget.
    const QSize declared =
        decoder::HeifDeclaredSize(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    fuzzsupport::Check(!declared.isValid() || !declared.isEmpty(), "a declared size has pixels");
    return 0;
}
