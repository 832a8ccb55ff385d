// GoogleTest prints a std::string byte by byte, every byte past ASCII escaped
// ("\xE6\x98\x9F" for 星), with the text after it only for a string standing alone.
// The tests here compare Japanese text, in rows, tables and pairs: it prints as text,
// only quotes, backslashes and control characters escaped; bytes that are not UTF-8
// keep gtest's escapes. Included into every source of a GoogleTest binary (see
// velora_gtest), so that no file of it sees gtest's own printer for std::string.
#pragma once

#include <gtest/gtest-printers.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace velora_gtest {

inline bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

}  // namespace velora_gtest

template <>
class testing::internal::UniversalPrinter<std::string> {
public:
    static void Print(const std::string& text, std::ostream* os)
    {
        if (!velora_gtest::IsUtf8(text)) {
            testing::internal::PrintStringTo(text, os);
            return;
        }
        *os << '"';
        for (const char c : text) {
            switch (c) {
            case '"':
                *os << "\\\"";
                break;
            case '\\':
                *os << "\\\\";
                break;
            case '\n':
                *os << "\\n";
                break;
            case '\r':
                *os << "\\r";
                break;
            case '\t':
                *os << "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
                    *os << escaped;
                } else {
                    *os << c;
                }
            }
        }
        *os << '"';
    }
};
