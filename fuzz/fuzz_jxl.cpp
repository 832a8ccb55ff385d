// Arbitrary bytes as a JPEG XL file, through libjxl's reader as the decoder
// process runs it, for every use.
#include "decoder/Jxl.h"
#include "fuzz/PhoneFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::DecodeEveryWay(data, size, decoder::DecodeJxl);
    // What the program reads of the same bytes for a decode's memory budget.
    const QSize declared =
        decoder::JxlDeclaredSize(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    fuzzsupport::Check(!declared.isValid() || !declared.isEmpty(), "a declared size has pixels");
    return 0;
}
