#include "reader/XmlDocument.h"

#include <libxml/encoding.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Xml {
namespace {

#if LIBXML_VERSION >= 21200
using ErrorPtr = const xmlError*;
#else
using ErrorPtr = xmlError*;
#endif

void PrepareParser() {
    static const bool ready = [] {
        xmlInitParser();
        // Windows tools label code page 932 as Shift_JIS; strict Shift_JIS rejects ①, ～, ㈱, 髙.
        for (const char* label : {"Shift_JIS", "Shift-JIS", "SJIS", "MS_Kanji", "x-sjis"})
            xmlAddEncodingAlias("CP932", label);
        return true;
    }();
    (void)ready;
}

// Takes libxml2's errors for the length of one parse, so that it prints nothing itself.
// Keeps the first error of the highest level, and a position from a later one if it has none.
class ErrorCapture {
public:
    explicit ErrorCapture(LoadError& error)
        : error_(error), oldHandler_(xmlStructuredError), oldContext_(xmlStructuredErrorContext) {
        xmlSetStructuredErrorFunc(this, &Record);
    }
    ~ErrorCapture() { xmlSetStructuredErrorFunc(oldContext_, oldHandler_); }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

private:
    static void Record(void* self, ErrorPtr e) {
        auto& capture = *static_cast<ErrorCapture*>(self);
        LoadError& error = capture.error_;
        if (e->level > capture.level_) {
            capture.level_ = e->level;
            error.Reason = OneLine(e->message);
            error.Line = e->line;
            error.Column = e->line > 0 ? e->int2 : 0;
        } else if (error.Line <= 0 && e->line > 0) {
            error.Line = e->line;
            error.Column = e->int2;
        }
    }

    static std::string OneLine(const char* message) {
        std::string text = message ? message : "unknown error";
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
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

void Append(std::string& out, const xmlChar* text, Escape mode) {
    if (!text) return;
    const bool value = mode == Escape::Attribute || mode == Escape::Uri;
    const char* run = reinterpret_cast<const char*>(text);
    const char* p = run;
    for (; *p; ++p) {
        const char* with = nullptr;
        switch (*p) {
        case '\n': with = value ? "&#10;" : "\r\n"; break;
        case '\r': with = mode == Escape::Raw ? nullptr : "&#13;"; break;
        case '<': with = mode == Escape::Raw ? nullptr : "&lt;"; break;
        case '>': with = mode == Escape::Raw ? nullptr : "&gt;"; break;
        case '&': with = mode == Escape::Text || mode == Escape::Attribute ? "&amp;" : nullptr; break;
        case '"': with = value ? "&quot;" : nullptr; break;
        case '\t': with = value ? "&#9;" : nullptr; break;
        default: break;
        }
        if (with) {
            out.append(run, static_cast<std::size_t>(p - run));
            out.append(with);
            run = p + 1;
        }
    }
    out.append(run, static_cast<std::size_t>(p - run));
}

void AppendName(std::string& out, const xmlNs* ns, const xmlChar* name) {
    if (ns && ns->prefix) {
        out.append(reinterpret_cast<const char*>(ns->prefix));
        out += ':';
    }
    out.append(reinterpret_cast<const char*>(name));
}

// "<name" with namespace declarations and attributes, without the closing '>' or "/>".
// Unlike xmlNodeDump, which may fall back to single quotes and leaves '<' raw, a namespace
// URI is escaped like an attribute value, so that every value stands between double quotes.
void AppendStartTag(std::string& out, const xmlNode* element) {
    out += '<';
    AppendName(out, element->ns, element->name);
    for (const xmlNs* ns = element->nsDef; ns; ns = ns->next) {
        if (!ns->href || xmlStrEqual(ns->prefix, BAD_CAST "xml")) continue;
        out += " xmlns";
        if (ns->prefix) {
            out += ':';
            out.append(reinterpret_cast<const char*>(ns->prefix));
        }
        out += "=\"";
        Append(out, ns->href, Escape::Uri);
        out += '"';
    }
    for (const xmlAttr* attr = element->properties; attr; attr = attr->next) {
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
}

// Depth is bounded by the parser (256 levels without XML_PARSE_HUGE); entity references
// are written as references and never followed.
void AppendNode(std::string& out, const xmlNode* node) {
    switch (node->type) {
    case XML_ELEMENT_NODE:
        AppendStartTag(out, node);
        if (!node->children) {
            out += "/>";
            return;
        }
        out += '>';
        for (const xmlNode* child = node->children; child; child = child->next) AppendNode(out, child);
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
        if (!node->content) return;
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

// Bytes for the parser, pulled as it asks: from a file read as it is (no decompression,
// no URI unescaping, no "-" for stdin, as xmlReadFile would do), or from memory.
struct Source {
    std::FILE* file = nullptr;
    std::string_view bytes;
    int readErrno = 0;

    static int Read(void* context, char* buffer, int length) {
        auto& source = *static_cast<Source*>(context);
        const auto wanted = static_cast<std::size_t>(length);
        if (!source.file) {
            const std::size_t n = std::min(wanted, source.bytes.size());
            std::memcpy(buffer, source.bytes.data(), n);
            source.bytes.remove_prefix(n);
            return static_cast<int>(n);
        }
        const std::size_t n = std::fread(buffer, 1, wanted, source.file);
        if (n == 0 && std::ferror(source.file)) {
            source.readErrno = errno;
            return -1;
        }
        return static_cast<int>(n);
    }
};

NodeList Node::ChildNodes() const { return NodeList(node_->children); }

std::string Node::Xml() const {
    std::string out;
    AppendXml(out);
    return out;
}

std::string Node::XmlHead() const {
    std::string out;
    AppendXmlHead(out);
    return out;
}

void Node::AppendXml(std::string& out) const { AppendNode(out, node_); }

void Node::AppendXmlHead(std::string& out) const {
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

std::size_t NodeList::Length() const {
    std::size_t count = 0;
    for (const xmlNode* node = first_; node; node = node->next) ++count;
    return count;
}

Node NodeList::Item(std::size_t index) {
    if (index < atIndex_) {
        at_ = first_;
        atIndex_ = 0;
    }
    for (; at_ && atIndex_ < index; ++atIndex_) at_ = at_->next;
    return Node(at_);
}

Document::~Document() {
    if (doc_) xmlFreeDoc(doc_);
}

bool Document::Load(const std::string& path) {
    Source source;
    source.file = std::fopen(path.c_str(), "rb");
    if (!source.file) {
        const int openErrno = errno;
        Reset();
        error_.Reason = std::strerror(openErrno);
        return false;
    }
    const bool loaded = Parse(source, path);
    std::fclose(source.file);
    return loaded;
}

bool Document::LoadBytes(std::string_view bytes, const std::string& name) {
    Source source;
    source.bytes = bytes;
    return Parse(source, name);
}

void Document::Reset() {
    if (doc_) xmlFreeDoc(doc_);
    doc_ = nullptr;
    error_ = {};
}

bool Document::Parse(Source& source, const std::string& name) {
    Reset();
    PrepareParser();
    {
        ErrorCapture capture(error_);
        doc_ = xmlReadIO(&Source::Read, nullptr, &source, name.c_str(), nullptr, ParseOptions);
    }
    if (doc_ && xmlDocGetRootElement(doc_)) {
        error_ = {};
        return true;
    }
    if (source.readErrno) error_ = {std::strerror(source.readErrno)};
    else if (error_.Reason.empty()) error_.Reason = "no root element";
    return false;
}

Node Document::DocumentElement() const { return Node(xmlDocGetRootElement(doc_)); }

}  // namespace Xml
