#include "reader/XmlDocument.h"

#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iconv.h>
#include <linux/magic.h>
#include <memory>
#include <new>

namespace Xml {
namespace {

#if LIBXML_VERSION >= 21200
using ErrorPtr = const xmlError*;
#else
using ErrorPtr = xmlError*;
#endif

// Whether iconv converts from `code`: an alias to a code it lacks would send libxml2 from
// the alias to the label's canonical name and back, for ever.
bool IconvHas(const char* code)
{
    const iconv_t cd = iconv_open("UTF-8", code);
    if (reinterpret_cast<std::intptr_t>(cd) == -1)
        return false;
    iconv_close(cd);
    return true;
}

void PrepareParser()
{
    static const bool ready = [] {
        xmlInitParser();
        // Windows tools label code page 932 as Shift_JIS; strict Shift_JIS rejects ①, ～, ㈱, 髙.
        // The Windows names are aliased too, so that none depends on iconv's table (glibc
        // reads csShiftJIS as strict Shift_JIS). libxml2 matches labels in any letter case.
        if (IconvHas("CP932")) {
            for (const char* label : {"Shift_JIS", "Shift-JIS", "SJIS", "MS_Kanji", "x-sjis", "csShiftJIS", "MS932",
                                      "Windows-31J", "CP932"})
                xmlAddEncodingAlias("CP932", label);
        }
        // Likewise EUC-JP as Microsoft's superset: strict EUC-JP refuses the NEC special
        // characters (①, ㈱) of files that Windows software writes.
        if (IconvHas("EUC-JP-MS")) {
            for (const char* label : {"EUC-JP", "EUCJP", "UJIS", "csEUCPkdFmtJapanese"})
                xmlAddEncodingAlias("EUC-JP-MS", label);
        }
        return true;
    }();
    (void)ready;
}

// libxml2's limits on one piece of a document without XML_PARSE_HUGE, counted in bytes of
// UTF-8 once line breaks are one byte each. Its messages name no limit, and the text one
// comes as an error that the fatal one it causes ("Extra content at the end of the
// document") would hide.
struct Limit {
    int code;
    const char* says;  // part of libxml2's message
    const char* what;
    long bytes;
    bool about;
};

constexpr Limit Limits[] = {
    {XML_ERR_NO_MEMORY, "huge text node", "a text", XML_MAX_TEXT_LENGTH, false},
    {XML_ERR_CDATA_NOT_FINISHED, "CData section too big", "a CDATA section", XML_MAX_TEXT_LENGTH, false},
    {XML_ERR_COMMENT_NOT_FINISHED, "Comment too big", "a comment", XML_MAX_TEXT_LENGTH, false},
    {XML_ERR_PI_NOT_FINISHED, "too big found", "a processing instruction", XML_MAX_TEXT_LENGTH, false},
    // The parser holds a start tag or declaration whole, with up to a few hundred bytes before it.
    {XML_ERR_INTERNAL_ERROR, "Huge input lookup", "a start tag or declaration", XML_MAX_LOOKUP_LIMIT, true},
    {XML_ERR_ATTRIBUTE_NOT_FINISHED, "AttValue length too long", "a start tag or declaration", XML_MAX_LOOKUP_LIMIT,
     true},
};

const Limit* LimitPassed(ErrorPtr e)
{
    for (const Limit& limit : Limits)
        if (e->code == limit.code && e->message && std::strstr(e->message, limit.says))
            return &limit;
    return nullptr;
}

// Takes libxml2's errors for the length of one parse, so that it prints nothing itself.
// Keeps the first error of the highest level, and a position from a later one if it has none;
// a limit passed counts as fatal.
class ErrorCapture {
public:
    explicit ErrorCapture(LoadError& error)
        : error_(error), oldHandler_(xmlStructuredError), oldContext_(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(this, &Record);
    }
    ~ErrorCapture() { xmlSetStructuredErrorFunc(oldContext_, oldHandler_); }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

private:
    static void Record(void* self, ErrorPtr e)
    {
        auto& capture = *static_cast<ErrorCapture*>(self);
        LoadError& error = capture.error_;
        const Limit* limit = LimitPassed(e);
        const int level = limit ? XML_ERR_FATAL : e->level;
        if (level > capture.level_) {
            capture.level_ = level;
            try {
                error.Reason = limit ? Passed(*limit) : OneLine(e->message);
            } catch (const std::bad_alloc&) {    // nothing may unwind through the parser
                error.Reason = "out of memory";  // short enough to need no allocation
            }
            error.Line = e->line;
            error.Column = e->line > 0 ? e->int2 : 0;
        } else if (error.Line <= 0 && e->line > 0) {
            error.Line = e->line;
            error.Column = e->int2;
        }
    }

    static std::string Passed(const Limit& limit)
    {
        return std::string(limit.what) + " passes " + (limit.about ? "about " : "") + std::to_string(limit.bytes) +
               " bytes here, the XML parser's limit";
    }

    static std::string OneLine(const char* message)
    {
        std::string text = message ? message : "unknown error";
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        for (char& c : text)
            if (c == '\n' || c == '\r')
                c = ' ';
        return text;
    }

    LoadError& error_;
    int level_ = XML_ERR_NONE;
    xmlStructuredErrorFunc oldHandler_;
    void* oldContext_;
};

// The markup text, written the way xmlNodeDump writes it for a UTF-8 document, with CR LF
// for LF. The parser has turned every CR LF and lone CR into LF, so no raw CR is left.
// A namespace URI keeps its '&': libxml2 holds it there as the start of a reference.
enum class Escape { Text, Attribute, Uri, Raw };

void Append(std::string& out, const xmlChar* text, Escape mode)
{
    if (!text)
        return;
    const bool value = mode == Escape::Attribute || mode == Escape::Uri;
    const char* run = reinterpret_cast<const char*>(text);
    const char* p = run;
    for (; *p; ++p) {
        const char* with = nullptr;
        switch (*p) {
        case '\n':
            with = value ? "&#10;" : "\r\n";
            break;
        case '\r':
            with = mode == Escape::Raw ? nullptr : "&#13;";
            break;
        case '<':
            with = mode == Escape::Raw ? nullptr : "&lt;";
            break;
        case '>':
            with = mode == Escape::Raw ? nullptr : "&gt;";
            break;
        case '&':
            with = mode == Escape::Text || mode == Escape::Attribute ? "&amp;" : nullptr;
            break;
        case '"':
            with = value ? "&quot;" : nullptr;
            break;
        case '\t':
            with = value ? "&#9;" : nullptr;
            break;
        default:
            break;
        }
        if (with) {
            out.append(run, static_cast<std::size_t>(p - run));
            out.append(with);
            run = p + 1;
        }
    }
    out.append(run, static_cast<std::size_t>(p - run));
}

void AppendName(std::string& out, const xmlNs* ns, const xmlChar* name)
{
    if (ns && ns->prefix) {
        out.append(reinterpret_cast<const char*>(ns->prefix));
        out += ':';
    }
    out.append(reinterpret_cast<const char*>(name));
}

// Where a namespace declaration stood among the element's attributes: PlaceNamespaces
// points its _private at the attribute it followed. Unplaced (null), the declarations come
// first, as xmlNodeDump writes them.
void AppendNamespace(std::string& out, const xmlNs* ns)
{
    if (!ns->href || xmlStrEqual(ns->prefix, BAD_CAST "xml"))
        return;
    out += " xmlns";
    if (ns->prefix) {
        out += ':';
        out.append(reinterpret_cast<const char*>(ns->prefix));
    }
    out += "=\"";
    Append(out, ns->href, Escape::Uri);
    out += '"';
}

void AppendAttribute(std::string& out, const xmlAttr* attr)
{
    out += ' ';
    AppendName(out, attr->ns, attr->name);
    out += "=\"";
    for (const xmlNode* part = attr->children; part; part = part->next) {
        if (part->type == XML_TEXT_NODE) {
            Append(out, part->content, Escape::Attribute);
        } else if (part->type == XML_ENTITY_REF_NODE) {
            out += '&';
            out.append(reinterpret_cast<const char*>(part->name));
            out += ';';
        }
    }
    out += '"';
}

// "<name" with namespace declarations and attributes in the file's order, without the
// closing '>' or "/>". Unlike xmlNodeDump, which may fall back to single quotes and leaves
// '<' raw, a namespace URI is escaped like an attribute value, so that every value stands
// between double quotes.
void AppendStartTag(std::string& out, const xmlNode* element)
{
    out += '<';
    AppendName(out, element->ns, element->name);
    const xmlNs* ns = element->nsDef;
    for (; ns && !ns->_private; ns = ns->next)
        AppendNamespace(out, ns);
    for (const xmlAttr* attr = element->properties; attr; attr = attr->next) {
        AppendAttribute(out, attr);
        for (; ns && ns->_private == attr; ns = ns->next)
            AppendNamespace(out, ns);
    }
    for (; ns; ns = ns->next)
        AppendNamespace(out, ns);
}

// Depth is bounded by the parser (256 levels without XML_PARSE_HUGE); entity references
// are written as references and never followed.
void AppendNode(std::string& out, const xmlNode* node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
        AppendStartTag(out, node);
        if (!node->children) {
            out += "/>";
            return;
        }
        out += '>';
        for (const xmlNode* child = node->children; child; child = child->next)
            AppendNode(out, child);
        out += "</";
        AppendName(out, node->ns, node->name);
        out += '>';
        return;
    case XML_TEXT_NODE:
        Append(out, node->content, Escape::Text);
        return;
    case XML_CDATA_SECTION_NODE:
        out += "<![CDATA[";
        Append(out, node->content, Escape::Raw);
        out += "]]>";
        return;
    case XML_ENTITY_REF_NODE:
        out += '&';
        out.append(reinterpret_cast<const char*>(node->name));
        out += ';';
        return;
    case XML_COMMENT_NODE:
        if (!node->content)
            return;
        out += "<!--";
        Append(out, node->content, Escape::Raw);
        out += "-->";
        return;
    case XML_PI_NODE:
        out += "<?";
        out.append(reinterpret_cast<const char*>(node->name));
        if (node->content) {
            out += ' ';
            Append(out, node->content, Escape::Raw);
        }
        out += "?>";
        return;
    default:
        return;
    }
}

}  // namespace

namespace {

// Bytes for the parser, pulled as it asks, with every line end made LF. XML reads CR LF
// and a lone CR as LF anyway, but libxml2's blank-text removal (NOBLANKS) cuts text at
// each raw CR and judges the blanks before it alone: in a CR LF file a description's
// first blank line vanished where the LF file keeps it. Made LF before the parse, a file
// reads the same whatever its line ends, and lines are counted as before (a lone CR,
// which libxml2 did not always count, now counts as the line break it is). The line ends are
// found in code units of the file's encoding: bytes, or UTF-16 units; the other encodings
// libxml2 detects from the first bytes (UCS-4, EBCDIC) are passed on as they are.
class Source {
public:
    explicit Source(std::string_view bytes) : bytes_(bytes)
    {
        const auto detected = xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                    static_cast<int>(std::min<std::size_t>(bytes.size(), 4)));
        switch (detected) {
        case XML_CHAR_ENCODING_UTF16LE:
            unit_ = 2;
            break;
        case XML_CHAR_ENCODING_UTF16BE:
            unit_ = 2;
            bigEndian_ = true;
            break;
        case XML_CHAR_ENCODING_UCS4BE:
        case XML_CHAR_ENCODING_UCS4LE:
        case XML_CHAR_ENCODING_UCS4_2143:
        case XML_CHAR_ENCODING_UCS4_3412:
        case XML_CHAR_ENCODING_EBCDIC:
            unit_ = 0;
            break;
        default:
            break;
        }
    }

    static int Read(void* context, char* buffer, int length)
    {
        return static_cast<int>(static_cast<Source*>(context)->Fill(buffer, static_cast<std::size_t>(length)));
    }

private:
    // Up to `room` bytes into out, whole code units while there are any.
    std::size_t Fill(char* out, std::size_t room)
    {
        if (unit_ == 0 || bytes_.size() < unit_) {  // an odd byte at the end of UTF-16 too
            const std::size_t n = std::min(room, bytes_.size());
            std::memcpy(out, bytes_.data(), n);
            bytes_.remove_prefix(n);
            return n;
        }
        room -= room % unit_;
        std::size_t n = 0;
        while (n < room && bytes_.size() >= unit_) {
            const std::size_t run = NextCr(room - n);
            std::memcpy(out + n, bytes_.data(), run);
            n += run;
            bytes_.remove_prefix(run);
            if (n == room || bytes_.size() < unit_)
                break;
            // At a CR: one LF for it and the LF that may follow.
            std::memcpy(out + n, Unit('\n').data(), unit_);
            n += unit_;
            const bool pair = bytes_.size() >= 2 * unit_ && bytes_.substr(unit_, unit_) == Unit('\n');
            bytes_.remove_prefix(pair ? 2 * unit_ : unit_);
        }
        return n;
    }

    std::string_view Unit(char c) const
    {
        static const char units[2][2][2] = {{{'\r', 0}, {0, '\r'}}, {{'\n', 0}, {0, '\n'}}};
        return {units[c == '\n'][bigEndian_], unit_};
    }

    // The offset of the first CR unit within the first `limit` bytes (whole units), or the
    // length of those whole units when none.
    std::size_t NextCr(std::size_t limit) const
    {
        const std::string_view cr = Unit('\r');
        const std::string_view within = bytes_.substr(0, std::min(limit, bytes_.size() - bytes_.size() % unit_));
        for (std::size_t at = within.find('\r'); at != std::string_view::npos; at = within.find('\r', at + 1)) {
            const std::size_t start = at - at % unit_;
            if (bytes_.substr(start, unit_) == cr)
                return start;
        }
        return within.size();
    }

    std::string_view bytes_;
    std::size_t unit_ = 1;
    bool bigEndian_ = false;
};

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

bool Blank(xmlChar c)
{
    return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD;
}

void Unplace(xmlNode* element)
{
    for (xmlNs* ns = element->nsDef; ns; ns = ns->next)
        ns->_private = nullptr;
}

bool Declares(const xmlNs* ns, std::string_view qname)
{
    if (qname == "xmlns")
        return !ns->prefix;
    return ns->prefix && qname.substr(6) == reinterpret_cast<const char*>(ns->prefix);
}

// libxml2 keeps an element's namespace declarations (nsDef) apart from its attributes
// (properties) and does not record how they were interleaved. When the element has just
// been made, its start tag still stands in the parser's input, in UTF-8 whatever the
// file's encoding (the attribute values point into it, so it is not shrunk before this):
// the tag says which attribute each declaration followed. Declarations libxml2 dropped
// (xmlns:xml, an empty one with a prefix) are passed over, those a DTD default added go
// last; a tag that does not read as libxml2 read it leaves the declarations first.
void PlaceNamespaces(const xmlParserInput* input, xmlNode* element)
{
    const xmlChar* const base = input->base;
    const xmlChar* const end = input->cur;
    if (!base || !end || end <= base)
        return;
    const xmlChar* p = end;
    while (p > base && p[-1] != '<')
        --p;  // a start tag holds no other '<'
    if (p == base)
        return;
    while (p < end && !Blank(*p) && *p != '/' && *p != '>')
        ++p;  // the element's name

    xmlNs* next = element->nsDef;
    xmlAttr* attr = element->properties;  // the attribute the tag comes to next
    xmlAttr* last = nullptr;
    for (;;) {
        while (p < end && Blank(*p))
            ++p;
        if (p == end || *p == '/' || *p == '>')
            break;
        const xmlChar* const name = p;
        while (p < end && !Blank(*p) && *p != '=' && *p != '/' && *p != '>')
            ++p;
        const std::string_view qname(reinterpret_cast<const char*>(name), static_cast<std::size_t>(p - name));
        while (p < end && Blank(*p))
            ++p;
        if (p == end || *p != '=')
            return Unplace(element);
        ++p;
        while (p < end && Blank(*p))
            ++p;
        if (p == end || (*p != '"' && *p != '\''))
            return Unplace(element);
        const xmlChar quote = *p++;
        while (p < end && *p != quote)
            ++p;
        if (p == end)
            return Unplace(element);
        ++p;
        if (qname != "xmlns" && !qname.starts_with("xmlns:")) {
            if (!attr)
                return Unplace(element);
            last = attr;
            attr = attr->next;
        } else if (next && Declares(next, qname)) {
            next->_private = last;
            next = next->next;
        }
    }
    if (attr)
        return Unplace(element);
    for (; next; next = next->next)
        next->_private = last;
}

// The encoding a byte order mark at the start of the bytes names, if there is one.
const char* ByteOrderMark(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return "UTF-8";
    if (bytes.starts_with("\xFF\xFE"))
        return "UTF-16LE";
    if (bytes.starts_with("\xFE\xFF"))
        return "UTF-16BE";
    return nullptr;
}

// Whether a declared encoding is the one the byte order mark names, spelt as libxml2
// reads it (letter case aside).
bool Agrees(std::string_view mark, const xmlChar* label)
{
    auto is = [&](const char* name) { return xmlStrcasecmp(label, BAD_CAST name) == 0; };
    if (mark == "UTF-8")
        return is("UTF-8") || is("UTF8");
    if (is("UTF-16") || is("UTF16"))
        return true;
    return mark == "UTF-16LE" ? is("UTF-16LE") || is("UTF16LE") : is("UTF-16BE") || is("UTF16BE");
}

// Line and column of a point of the parser's input, counted along as the parse goes: a
// point counted before is carried forward while the bytes after it are still in the
// buffer (UTF-8 whatever the file's encoding), so the column counts characters. libxml2's
// own column counts some runs in bytes, so it is only the last resort.
struct Tracker {
    unsigned long offset = 0;  // in the parser's UTF-8 stream
    int line = 1;
    int column = 1;
    bool valid = false;
    const xmlParserInput* input = nullptr;  // the document's own; entities have others

    // Counts up to `to`, a point of the buffer; false when the point counted last is gone.
    bool AdvanceTo(const xmlParserInput* at, const xmlChar* to)
    {
        if (input && at != input)
            return false;
        const xmlChar* const base = at->base;
        if (!base || !to || to < base)
            return valid = false;
        const unsigned long consumed = at->consumed;
        if (!valid) {
            if (input || consumed != 0)
                return false;
            *this = {0, 1, 1, true, at};
            if (to - base >= 3 && base[0] == 0xEF && base[1] == 0xBB && base[2] == 0xBF)
                offset = 3;  // the mark
        }
        const unsigned long target = consumed + static_cast<unsigned long>(to - base);
        if (offset < consumed || offset > target)
            return valid = false;
        for (const xmlChar* p = base + (offset - consumed); p < to; ++p) {
            if (*p == '\n') {
                ++line;
                column = 1;
            } else if ((*p & 0xC0) != 0x80) {
                ++column;
            }
        }
        offset = target;
        return true;
    }
};

// Where the '<' of the start tag that ends at input->cur stands.
SourcePosition StartTagPosition(const xmlParserInput* input, Tracker& tracker)
{
    const xmlChar* const base = input->base;
    const xmlChar* const end = input->cur;
    if (!base || !end || end <= base)
        return {};
    const xmlChar* lt = end;
    while (lt > base && lt[-1] != '<')
        --lt;  // a start tag holds no other '<'
    if (lt == base)
        return {};
    --lt;
    if (tracker.AdvanceTo(input, lt)) {
        const SourcePosition at{tracker.line, tracker.column};
        tracker.AdvanceTo(input, end);
        return at;
    }
    int newlines = 0, characters = 0;
    for (const xmlChar* p = lt; p < end; ++p) {
        if (*p == '\n')
            ++newlines;
        if ((*p & 0xC0) != 0x80)
            ++characters;
    }
    const SourcePosition at{input->line - newlines, newlines == 0 ? input->col - characters : 0};
    if (at.Line <= 0)
        return {};
    return {at.Line, std::max(at.Column, 0)};
}

// What one parse keeps. Entity contents are parsed in contexts of their own, which share
// the handler and _private: only ctxt is ours.
struct Parse {
    xmlParserCtxt* ctxt = nullptr;
    std::string_view bytes;
    const std::function<void(Node)>* child = nullptr;  // null: the whole tree is kept
    xmlNode* handed = nullptr;                         // the last root child handed over
    bool failed = false;                               // the caller's code threw

    // A byte order mark that contradicts the declared encoding. Kept without allocating:
    // it is found inside a parser callback.
    const char* mark = nullptr;
    char declared[64] = {};

    // The start positions of the elements of the first two levels below the root, each
    // element's _private pointing at its own (while streaming only: then nothing else
    // outlives the parse).
    std::deque<SourcePosition> positions;
    Tracker tracker;

    void HandOver(xmlNode* root)
    {
        for (xmlNode* node = handed ? handed->next : root->children; node; node = node->next) {
            (*child)(Node(node));
            handed = node;
        }
    }

    // Every child of the root is complete once one of them has ended. The first and the
    // last stay: the parser's blank-text rule (NOBLANKS) looks at them, and at nothing else.
    void HandOverAndFree(xmlNode* root)
    {
        HandOver(root);
        if (!root->children)
            return;
        for (xmlNode* node = root->children->next; node && node != root->last;) {
            xmlNode* next = node->next;
            xmlUnlinkNode(node);
            xmlFreeNode(node);
            node = next;
        }
    }

    // libxml2 switches to the declared encoding even after a byte order mark, so a UTF-8
    // file labelled Shift_JIS would be read as Shift_JIS: a file of garbled names. The XML
    // declaration has been read when the document starts, before any element.
    void CheckDeclaredEncoding()
    {
        const char* found = ByteOrderMark(bytes);
        const xmlChar* label = ctxt->input && ctxt->input->encoding ? ctxt->input->encoding : ctxt->encoding;
        if (!found || !label || Agrees(found, label))
            return;
        mark = found;
        std::snprintf(declared, sizeof declared, "%s", reinterpret_cast<const char*>(label));
        ctxt->wellFormed = 0;
        xmlStopParser(ctxt);
    }

    static Parse* Of(xmlParserCtxt* ctxt)
    {
        auto* self = static_cast<Parse*>(ctxt->_private);
        return self && self->ctxt == ctxt ? self : nullptr;
    }

    static void StartDocument(void* context)
    {
        auto* ctxt = static_cast<xmlParserCtxt*>(context);
        xmlSAX2StartDocument(context);
        if (Parse* self = Of(ctxt))
            self->CheckDeclaredEncoding();
    }

    static void StartElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                             int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                             const xmlChar** attributes)
    {
        auto* ctxt = static_cast<xmlParserCtxt*>(context);
        const xmlNode* parent = ctxt->node;
        xmlSAX2StartElementNs(context, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                              attributes);
        xmlNode* element = ctxt->node;
        if (element && element != parent && element->nsDef && element->properties && ctxt->input)
            PlaceNamespaces(ctxt->input, element);
        Parse* self = Of(ctxt);
        if (!self || !self->child || self->failed || !element || element == parent || !ctxt->input)
            return;
        // Every start tag carries the count forward; the first two levels below the root keep it.
        const SourcePosition at = StartTagPosition(ctxt->input, self->tracker);
        if (ctxt->nodeNr == 2 || ctxt->nodeNr == 3) {
            try {
                self->positions.push_back(at);
                element->_private = &self->positions.back();
            } catch (...) {  // nothing may unwind through the parser
                self->failed = true;
                xmlStopParser(ctxt);
            }
        }
    }

    static void EndElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri)
    {
        auto* ctxt = static_cast<xmlParserCtxt*>(context);
        xmlSAX2EndElementNs(context, localname, prefix, uri);
        Parse* self = Of(ctxt);
        if (self && ctxt->input)
            self->tracker.AdvanceTo(ctxt->input, ctxt->input->cur);
        if (!self || self->failed || ctxt->nodeNr != 1 || ctxt->node != xmlDocGetRootElement(ctxt->myDoc))
            return;
        try {
            self->HandOverAndFree(ctxt->node);
        } catch (...) {  // nothing may unwind through the parser
            self->failed = true;
            xmlStopParser(ctxt);
        }
    }
};

// Parses bytes as xmlReadIO does, with the reader's hooks; with child set, the root's
// children are handed over as they end. The document, if any, goes to doc; the result
// says whether the bytes were accepted.
bool RunParse(std::string_view bytes, const std::string& name, const std::function<void(Node)>* child, DocPtr& doc,
              LoadError& error)
{
    PrepareParser();
    error = {};
    Source source(bytes);
    Parse state;
    state.bytes = bytes;
    state.child = child;
    bool accepted = false;
    {
        ErrorCapture capture(error);
        xmlParserCtxt* ctxt =
            xmlCreateIOParserCtxt(nullptr, nullptr, &Source::Read, nullptr, &source, XML_CHAR_ENCODING_NONE);
        if (!ctxt) {
            error = {"out of memory"};
            return false;
        }
        xmlCtxtUseOptions(ctxt, ParseOptions);
        if (ctxt->input && !ctxt->input->filename)
            ctxt->input->filename = reinterpret_cast<char*>(xmlStrdup(BAD_CAST name.c_str()));
        state.ctxt = ctxt;
        ctxt->_private = &state;
        ctxt->sax->startDocument = &Parse::StartDocument;
        ctxt->sax->startElementNs = &Parse::StartElement;
        if (child)
            ctxt->sax->endElementNs = &Parse::EndElement;
        xmlParseDocument(ctxt);
        doc.reset(ctxt->myDoc);
        ctxt->myDoc = nullptr;
        xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
        accepted = ctxt->wellFormed && !state.failed && !state.mark && root;
        if (accepted && child) {
            try {
                state.HandOver(root);  // what follows the last element: text, comments
            } catch (...) {
                state.failed = true;
                accepted = false;
            }
        }
        xmlFreeParserCtxt(ctxt);
    }
    if (state.failed) {
        error = {"out of memory"};
    } else if (state.mark) {
        error = {std::string("the byte order mark says ") + state.mark + ", the XML declaration encoding=\"" +
                     state.declared + "\"",
                 1, 1};  // where the mark and the declaration stand
    } else if (accepted) {
        error = {};
    } else if (error.Reason.empty()) {
        error.Reason = "no root element";
    }
    return accepted;
}

// Why a file of this type is not read as the data file, or null for a regular file.
const char* NotRegular(mode_t mode)
{
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "not a regular file but a FIFO";
    if (S_ISCHR(mode))
        return "not a regular file but a character device";
    if (S_ISBLK(mode))
        return "not a regular file but a block device";
    if (S_ISSOCK(mode))
        return "not a regular file but a socket";
    return "not a regular file";
}

bool Refuse(LoadError& error, const char* reason)
{
    error = {reason};
    return false;
}

bool TooLarge(LoadError& error, std::uintmax_t size)
{
    error = {"the file has " + std::to_string(size) + " bytes, more than the " + std::to_string(MaxFileBytes) +
             " a data file may have"};
    return false;
}

std::int64_t Nanoseconds(const timespec& t)
{
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

bool SameStatus(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           Nanoseconds(a.st_mtim) == Nanoseconds(b.st_mtim) && Nanoseconds(a.st_ctim) == Nanoseconds(b.st_ctim);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool ReadFile(const std::string& path, std::string& bytes, LoadError& error, ReadState* state)
{
    // A FIFO with no writer, a terminal or /dev/zero would block or never end. stat first,
    // so that a device is not even opened; then fstat what was opened, which is what is read.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return Refuse(error, std::strerror(errno));
    if (const char* reason = NotRegular(status.st_mode))
        return Refuse(error, reason);
    // Kept non-blocking: a special file that passes for regular must not wait for ever.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0)
        return Refuse(error, std::strerror(errno));
    if (fstat(file.Get(), &status) != 0)
        return Refuse(error, std::strerror(errno));
    if (const char* reason = NotRegular(status.st_mode))
        return Refuse(error, reason);
    // The kernel's files look regular, but reading some waits, never ends or takes what it
    // reads away from others (/proc/kmsg): refused before a byte is read.
    struct statfs system {};
    if (fstatfs(file.Get(), &system) == 0 && (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC))
        return Refuse(error, "a file of the kernel's, not a data file");
    const auto size = static_cast<std::uintmax_t>(status.st_size);
    if (size > MaxFileBytes)
        return TooLarge(error, size);
    timespec readStart{};
    clock_gettime(CLOCK_REALTIME, &readStart);

    // Straight into the string, sized once; one byte more shows a file that grew meanwhile,
    // and a file that reports no size (in /proc) is read up to the limit.
    const std::size_t cap = MaxFileBytes + 1;
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(size) + 1, cap));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got == cap)
                break;
            bytes.resize(std::min(2 * got, cap));
        }
        const ssize_t n = read(file.Get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Refuse(error, "reading would wait for more data: not a file on disk");
        if (n < 0)
            return Refuse(error, std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > MaxFileBytes)
        return Refuse(error, "the file grew past the size a data file may have while it was read");
    bytes.resize(got);
    if (state) {
        struct stat after {};
        state->changedWhileRead = fstat(file.Get(), &after) != 0 || !SameStatus(status, after);
        const std::int64_t sinceWritten = Nanoseconds(readStart) - Nanoseconds(status.st_mtim);
        state->writtenJustBefore = std::abs(sinceWritten) <= std::int64_t{WrittenJustBeforeSeconds} * 1'000'000'000;
    }
    return true;
}

bool ReadRootChildren(std::string_view bytes, const std::string& name, const std::function<void(Node)>& child,
                      LoadError& error)
{
    DocPtr doc;
    return RunParse(bytes, name, &child, doc, error);
}

xmlDoc* ReadTree(std::string_view bytes, const std::string& name, LoadError& error)
{
    DocPtr doc;
    return RunParse(bytes, name, nullptr, doc, error) ? doc.release() : nullptr;
}

NodeList Node::ChildNodes() const
{
    return NodeList(node_->children);
}

SourcePosition Node::Where() const
{
    if (node_->type == XML_ELEMENT_NODE && node_->_private)
        return *static_cast<const SourcePosition*>(node_->_private);
    const long line = xmlGetLineNo(node_);
    return {line > 0 && line <= INT32_MAX ? static_cast<int>(line) : 0, 0};
}

void Node::AppendXml(std::string& out) const
{
    AppendNode(out, node_);
}

void Node::AppendXmlHead(std::string& out) const
{
    if (node_->type == XML_ELEMENT_NODE) {
        // Values and names hold no raw '>', so the start tag is exactly the head.
        AppendStartTag(out, node_);
        out += node_->children ? ">" : "/>";
        return;
    }
    const std::size_t start = out.size();
    AppendNode(out, node_);
    const auto end = out.find('>', start);
    out.resize(end == std::string::npos ? start : end + 1);
}

std::size_t NodeList::Length() const
{
    std::size_t count = 0;
    for (const xmlNode* node = first_; node; node = node->next)
        ++count;
    return count;
}

Node NodeList::Item(std::size_t index)
{
    if (index < atIndex_) {
        at_ = first_;
        atIndex_ = 0;
    }
    for (; at_ && atIndex_ < index; ++atIndex_)
        at_ = at_->next;
    return Node(at_);
}

}  // namespace Xml
