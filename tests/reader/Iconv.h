// Fixtures in other encodings, converted by the C library's iconv as users' tools would.
#pragma once

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>
#include <string_view>

namespace readertest {

// UTF-8 text in the encoding iconv calls `code`; fails the test when it cannot.
inline std::string Iconv(std::string_view utf8, const char* code)
{
    iconv_t cd = iconv_open(code, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no " << code;
        return {};
    }
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1))
        ADD_FAILURE() << "cannot encode as " << code;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace readertest
