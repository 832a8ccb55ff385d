// Data files as tests, benchmarks and the sample generator write them: characters and
// their items, the declaration, a DTD, line ends and encodings, and the shapes made to
// hurt a reader. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace datafile {

enum class LineEnd { None, Lf, CrLf };

// How elements are laid out.
struct Format {
    LineEnd lineEnd = LineEnd::CrLf;
    // An element to a line, indented two spaces a level; else a character to a line, and
    // an element with nothing inside written as an empty-element tag.
    bool indented = true;
    // <説明>, its text and </説明> each starting a line, the text not indented (the reader
    // keeps indentation as part of the text); else the description on one line.
    bool descriptionOnLines = false;
};

// <データ attribute="value"/>
std::string Item(std::string_view attribute, std::string_view value);

struct Character {
    std::optional<std::string> name{};         // unset: no 名前 attribute
    std::vector<std::string> children{};       // markup in file order: Item()s, or anything else
    std::optional<std::string> description{};  // the content of <説明>, after the children
};

// The usual character: the items `values` gives, by name (profile::Item::Name), written in
// the order the program reads them, each in an element of its own; an item not given is
// left out. Throws std::invalid_argument for a name that is no item.
Character Standard(std::string name, const std::vector<std::pair<std::string_view, std::string>>& values);
// The same with the four items the tests give: the picture, the game, the year, the description.
Character Standard(std::string name, std::string_view picture, std::string_view game, std::string_view year,
                   std::string description);

std::string Write(const Character& character, const Format& format = {});
std::string Write(const std::vector<Character>& characters, const Format& format = {});

// <?xml version="1.0"?> or <?xml version="1.0" encoding="..."?>
std::string Declaration();
std::string Declaration(std::string_view encoding);

struct Document {
    std::string declaration = Declaration("UTF-8");  // "": none
    std::string doctype{};                           // what follows "<!DOCTYPE 名鑑 "; "": none
    std::string rootAttributes{};                    // inside <名鑑 ...>, namespaces say
    std::string body{};                              // the root's content as written
    Format format{};                                 // for the prolog and the root's tags
};

std::string Write(const Document& document);

// A UTF-8 file with the declaration, the characters laid out as `format` says.
std::string File(const std::vector<Character>& characters, const Format& format = {});

// Bytes on disk. UTF-16 files carry a byte order mark, and so does Utf8WithBom; ShiftJis is
// the standard table, Cp932 Microsoft's. Throws std::runtime_error where text cannot be encoded.
enum class Encoding { Utf8, Utf8WithBom, Utf16LeWithBom, Utf16BeWithBom, ShiftJis, Cp932, EucJp };
std::string Encode(std::string_view utf8, Encoding encoding);

std::string Repeat(std::string_view piece, std::size_t times);

// Internal subsets made to hurt.
// Ten entities l0 .. l9, each ten of the one before: &l9; stands for 10^9 "lol".
std::string Laughs();
// &e; stands for 50,000 bytes, and QuadraticUses() is 20,000 of it: a gigabyte from a megabyte.
std::string Quadratic();
std::string QuadraticUses();
// <!ENTITY name SYSTEM "systemId">, as the one declaration of the subset.
std::string ExternalEntity(std::string_view name, std::string_view systemId);
// A parameter entity read from `systemId` and used at once.
std::string ExternalParameterEntity(std::string_view name, std::string_view systemId);
// An external subset: SYSTEM "systemId".
std::string ExternalSubset(std::string_view systemId);

// `depth` levels of <x> around `inside`.
std::string Nested(std::size_t depth, std::string_view inside);

// The XInclude namespace, for rootAttributes, and a text include of `href` under it.
inline constexpr std::string_view XIncludeNamespace = "xmlns:xi=\"http://www.w3.org/2001/XInclude\"";
std::string XInclude(std::string_view href);

}  // namespace datafile
