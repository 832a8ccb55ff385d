#include "reader/XmlDocument.h"

#include <libxml/encoding.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>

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

bool ReadAll(const std::string& path, std::string& bytes, LoadError& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = {std::strerror(errno)};
        return false;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size <= static_cast<std::uintmax_t>(INT_MAX)) bytes.reserve(size);
    char chunk[1 << 16];
    std::size_t n;
    bool tooLarge = false;
    while (!tooLarge && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.append(chunk, n);
        tooLarge = bytes.size() > static_cast<std::size_t>(INT_MAX);
    }
    const int readErrno = errno;
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLarge) error = {"file larger than the parser reads (2 GB)"};
    else if (failed) error = {std::strerror(readErrno)};
    return !tooLarge && !failed;
}

// The markup text, written the way xmlNodeDump writes it for a UTF-8 document, with CR LF
// for LF. The parser has turned every CR LF and lone CR into LF, so no raw CR is left.
enum class Escape { Text, Attribute, Raw };

void Append(std::string& out, const xmlChar* text, Escape mode) {
    if (!text) return;
    const char* run = reinterpret_cast<const char*>(text);
    const char* p = run;
    for (; *p; ++p) {
        const char* with = nullptr;
        switch (*p) {
        case '\n': with = mode == Escape::Attribute ? "&#10;" : "\r\n"; break;
        case '\r': with = mode == Escape::Raw ? nullptr : "&#13;"; break;
        case '<': with = mode == Escape::Raw ? nullptr : "&lt;"; break;
        case '>': with = mode == Escape::Raw ? nullptr : "&gt;"; break;
        case '&': with = mode == Escape::Raw ? nullptr : "&amp;"; break;
        case '"': with = mode == Escape::Attribute ? "&quot;" : nullptr; break;
        case '\t': with = mode == Escape::Attribute ? "&#9;" : nullptr; break;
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
// Unlike xmlNodeDump, a namespace URI is escaped like any attribute value, so that every
// value stands between double quotes.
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
        Append(out, ns->href, Escape::Attribute);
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

NodeList Node::ChildNodes() const { return NodeList(node_->children); }

std::string Node::Xml() const {
    std::string out;
    AppendNode(out, node_);
    return out;
}

std::string Node::XmlHead() const {
    std::string out;
    if (node_->type == XML_ELEMENT_NODE) {
        // Values and names hold no raw '>', so the start tag is exactly the head.
        AppendStartTag(out, node_);
        out += node_->children ? ">" : "/>";
        return out;
    }
    AppendNode(out, node_);
    const auto end = out.find('>');
    if (end == std::string::npos) return {};
    out.resize(end + 1);
    return out;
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
    std::string bytes;
    if (!ReadAll(path, bytes, error_)) return false;
    return LoadBytes(bytes, path);
}

bool Document::LoadBytes(std::string_view bytes, const std::string& name) {
    if (doc_) xmlFreeDoc(doc_);
    doc_ = nullptr;
    error_ = {};
    if (bytes.empty()) {
        error_.Reason = "Document is empty";  // libxml2 gives up on no bytes without a word
        return false;
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error_.Reason = "file larger than the parser reads (2 GB)";
        return false;
    }
    PrepareParser();
    {
        ErrorCapture capture(error_);
        doc_ = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(), nullptr, ParseOptions);
    }
    if (doc_ && xmlDocGetRootElement(doc_)) {
        error_ = {};
        return true;
    }
    if (error_.Reason.empty()) error_.Reason = "no root element";
    return false;
}

Node Document::DocumentElement() const { return Node(xmlDocGetRootElement(doc_)); }

}  // namespace Xml
