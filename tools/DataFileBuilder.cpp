/*
 * Assembles XML data files as UTF-8 strings and converts them to bytes in a chosen encoding.
 * Standard turns named values into a Character, Write renders characters and then the Document
 * around them, and Encode comes last, on the finished text. The functions from Laughs on produce
 * DOCTYPE contents and body fragments for a Document. Strings are inserted as given, without
 * escaping, so callers can pass entity references and must hand over text that is already the
 * markup they want.
 */
#include "tools/DataFileBuilder.h"

#include "program/Profile.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <utility>

namespace datafile {
namespace {

std::string_view Text(LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::None:
        return "";
    case LineEnd::Lf:
        return "\n";
    case LineEnd::CrLf:
        return "\r\n";
    }
    return "";
}

std::string Iconv(std::string_view utf8, const char* code)
{
    iconv_t cd = iconv_open(code, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv has no ") + code);
    // Enough for UTF-16 at the first try: ten ASCII bytes become 20, and the buffer has 36. The
    // loop grows it should an encoding need more.
    std::string out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    std::size_t done = 0;
    while (inLeft > 0) {
        // Taken anew each round, because resize may move the buffer.
        char* to = out.data() + done;
        std::size_t outLeft = out.size() - done;
        const std::size_t converted = iconv(cd, &in, &inLeft, &to, &outLeft);
        // Counted before the result is looked at: a call that stops for lack of room has already
        // written a part and advanced `in`, and the next round goes on from there.
        done = out.size() - outLeft;
        if (converted != static_cast<std::size_t>(-1))
            break;
        // Anything but a full buffer is a character the target encoding lacks or malformed UTF-8,
        // and more room would not help.
        if (errno != E2BIG) {
            iconv_close(cd);
            throw std::runtime_error(std::string("cannot encode as ") + code);
        }
        out.resize(out.size() * 2);
    }
    iconv_close(cd);
    out.resize(done);
    return out;
}

}  // namespace

std::string Item(std::string_view attribute, std::string_view value)
{
    return "<データ " + std::string(attribute) + "=\"" + std::string(value) + "\"/>";
}

// The description is written after the children: it must be the last item, and the only
// one that is an element's text.
static_assert([] {
    for (std::size_t i = 0; i + 1 < profile::ItemCount; ++i)
        if (profile::Items[i].attribute.empty())
            return false;
    return profile::Items[profile::ItemCount - 1].attribute.empty();
}());
constexpr std::string_view DescriptionElement = profile::Items[profile::ItemCount - 1].element;

Character Standard(std::string name, const std::vector<std::pair<std::string_view, std::string>>& values)
{
    // One slot per item in the order of profile::Items, so the output follows that order however
    // `values` is sorted. An item given twice keeps its last value, and one not given stays out of
    // the markup.
    std::vector<std::optional<std::string>> given(profile::ItemCount);
    for (const auto& [item, value] : values) {
        const std::size_t i = profile::IndexOf(item);
        if (i == profile::ItemCount)
            throw std::invalid_argument("no item " + std::string(item));
        given[i] = value;
    }
    // The last slot is the description, moved out here; the loop below stops before it.
    Character character{std::move(name), {}, std::move(given.back())};
    for (std::size_t i = 0; i + 1 < profile::ItemCount; ++i) {
        const profile::Item& item = profile::Items[i];
        if (given[i])
            character.children.push_back("<" + std::string(item.element) + " " + std::string(item.attribute) + "=\"" +
                                         *given[i] + "\"/>");
    }
    return character;
}

// All four items are written even when an argument is empty, as an attribute with an empty value.
// To leave an item out, use the other overload.
Character Standard(std::string name, std::string_view picture, std::string_view game, std::string_view year,
                   std::string description)
{
    return Standard(std::move(name), {{"ファイル", std::string(picture)},
                                      {"ゲーム", std::string(game)},
                                      {"登場年", std::string(year)},
                                      {DescriptionElement, std::move(description)}});
}

std::string Write(const Character& character, const Format& format)
{
    const std::string_view eol = Text(format.lineEnd);
    const std::string_view inner = format.indented ? eol : "";
    const std::string outer = format.indented ? "  " : "";
    const std::string child = format.indented ? "    " : "";

    std::string out = outer + "<" + std::string(profile::CharacterElement);
    if (character.name)
        out += " " + std::string(profile::NameAttribute) + "=\"" + *character.name + "\"";
    // Only the unindented form shortens an element without content to a single tag; indented, it
    // keeps separate start and end tags.
    if (!format.indented && character.children.empty() && !character.description)
        return out.append("/>").append(eol);
    out.append(">").append(inner);
    for (const std::string& markup : character.children)
        out.append(child).append(markup).append(inner);
    if (character.description) {
        out.append(child).append("<").append(DescriptionElement).append(">");
        // The line ends around the description become part of the element's text, and the text
        // itself is not indented.
        if (format.descriptionOnLines)
            out.append(eol).append(*character.description).append(eol);
        else
            out.append(*character.description);
        out.append("</").append(DescriptionElement).append(">").append(inner);
    }
    return out.append(outer).append("</").append(profile::CharacterElement).append(">").append(eol);
}

std::string Write(const std::vector<Character>& characters, const Format& format)
{
    std::string out;
    for (const Character& character : characters)
        out += Write(character, format);
    return out;
}

std::string Declaration()
{
    return "<?xml version=\"1.0\"?>";
}

std::string Declaration(std::string_view encoding)
{
    return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?>";
}

std::string Write(const Document& document)
{
    const std::string_view eol = Text(document.format.lineEnd);
    std::string out;
    if (!document.declaration.empty())
        out.append(document.declaration).append(eol);
    // `doctype` is what follows the root's name: an internal subset in brackets, or an external
    // identifier as ExternalSubset makes it.
    if (!document.doctype.empty())
        out.append("<!DOCTYPE 名鑑 ").append(document.doctype).append(">").append(eol);
    out += "<名鑑";
    if (!document.rootAttributes.empty())
        out.append(" ").append(document.rootAttributes);
    // The body has to bring its own last line end, as Write gives each character; the closing tag
    // follows it directly. An indented root keeps both tags even when empty.
    if (document.format.indented)
        out.append(">").append(eol).append(document.body).append("</名鑑>");
    else if (document.body.empty())
        out.append("/>");
    else
        out.append(">").append(document.body).append("</名鑑>");
    return out.append(eol);
}

std::string File(const std::vector<Character>& characters, const Format& format)
{
    return Write(Document{.body = Write(characters, format), .format = format});
}

// The XML declaration inside the text is not adjusted: the caller names the matching encoding
// through Declaration.
std::string Encode(std::string_view utf8, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return std::string(utf8);
    case Encoding::Utf8WithBom:
        return "\xEF\xBB\xBF" + std::string(utf8);
    case Encoding::Utf16LeWithBom:
        // The byte order mark is put in front by hand, since iconv writes none when the byte order
        // is part of the encoding's name.
        return "\xFF\xFE" + Iconv(utf8, "UTF-16LE");
    case Encoding::Utf16BeWithBom:
        return "\xFE\xFF" + Iconv(utf8, "UTF-16BE");
    case Encoding::ShiftJis:
        return Iconv(utf8, "SHIFT_JIS");
    case Encoding::Cp932:
        return Iconv(utf8, "CP932");
    case Encoding::EucJp:
        return Iconv(utf8, "EUC-JP");
    }
    throw std::runtime_error("no such encoding");
}

std::string Repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    while (times-- > 0)
        out += piece;
    return out;
}

// Each entity from l1 to l9 refers ten times to the one before, so about 500 bytes of declarations
// make a single &l9; stand for 10^9 copies of "lol". Nothing expands until the body refers to one
// of them.
std::string Laughs()
{
    std::string subset = "[<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i)
        subset += "<!ENTITY l" + std::to_string(i) + " \"" + Repeat("&l" + std::to_string(i - 1) + ";", 10) + "\">";
    return subset + "]";
}

// Large expansion without nesting: one entity of 50,000 characters, which the 20,000 references of
// QuadraticUses, 60,000 characters of body, turn into 10^9.
std::string Quadratic()
{
    return "[<!ENTITY e \"" + std::string(50000, 'x') + "\">]";
}

std::string QuadraticUses()
{
    return Repeat("&e;", 20000);
}

// Only declares the entity; the body must contain a reference to `name` for it to be used.
std::string ExternalEntity(std::string_view name, std::string_view systemId)
{
    return "[<!ENTITY " + std::string(name) + " SYSTEM \"" + std::string(systemId) + "\">]";
}

// The reference stands in the subset itself, right after the declaration, so the entity comes into
// play while the DOCTYPE is read, whatever the body holds.
std::string ExternalParameterEntity(std::string_view name, std::string_view systemId)
{
    const std::string entity(name);
    return "[<!ENTITY % " + entity + " SYSTEM \"" + std::string(systemId) + "\"> %" + entity + ";]";
}

std::string ExternalSubset(std::string_view systemId)
{
    return "SYSTEM \"" + std::string(systemId) + "\"";
}

// Depth 2 around "a" gives <x><x>a</x></x>; depth 0 gives `inside` alone.
std::string Nested(std::size_t depth, std::string_view inside)
{
    return Repeat("<x>", depth) + std::string(inside) + Repeat("</x>", depth);
}

// The xi prefix is not bound here: an enclosing element must declare it, for instance through the
// document's rootAttributes. With parse="text" the target is included as characters, not as
// markup.
std::string XInclude(std::string_view href)
{
    return "<xi:include href=\"" + std::string(href) + "\" parse=\"text\"/>";
}

}  // namespace datafile
