// Arbitrary bytes as a JPEG XL file, through libjxl's reader as the decoder
// process runs it, for every use.
#include "decoder/Jxl.h"
#include "fuzz/PhoneFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::DecodeEveryWay(data, size, decoder::DecodeJxl);
    return 0;
}
