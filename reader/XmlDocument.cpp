#include "reader/XmlDocument.h"

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <sys/stat.h>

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

// Bytes for the parser, pulled as it asks.
struct Source {
    std::string_view bytes;

    static int Read(void* context, char* buffer, int length) {
        auto& source = *static_cast<Source*>(context);
        const std::size_t n = std::min(static_cast<std::size_t>(length), source.bytes.size());
        std::memcpy(buffer, source.bytes.data(), n);
        source.bytes.remove_prefix(n);
        return static_cast<int>(n);
    }
};

namespace {

// What ReadRootChildren keeps during one parse.
struct RootChildren {
    xmlParserCtxt* ctxt;  // entity contents are parsed in contexts of their own: not ours
    const std::function<void(Node)>* child;
    xmlNode* handed = nullptr;  // the last root child handed over
    bool failed = false;

    void HandOver(xmlNode* root) {
        for (xmlNode* node = handed ? handed->next : root->children; node; node = node->next) {
            (*child)(Node(node));
            handed = node;
        }
    }

    // Every child of the root is complete once one of them has ended. The first and the
    // last stay: the parser's blank-text rule (NOBLANKS) looks at them, and at nothing else.
    void HandOverAndFree(xmlNode* root) {
        HandOver(root);
        if (!root->children) return;
        for (xmlNode* node = root->children->next; node && node != root->last;) {
            xmlNode* next = node->next;
            xmlUnlinkNode(node);
            xmlFreeNode(node);
            node = next;
        }
    }

    static void EndElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
        auto* ctxt = static_cast<xmlParserCtxt*>(context);
        xmlSAX2EndElementNs(context, localname, prefix, uri);
        auto* self = static_cast<RootChildren*>(ctxt->_private);
        if (ctxt != self->ctxt || self->failed || ctxt->nodeNr != 1 || ctxt->node != xmlDocGetRootElement(ctxt->myDoc))
            return;
        try {
            self->HandOverAndFree(ctxt->node);
        } catch (...) {  // nothing may unwind through the parser
            self->failed = true;
            xmlStopParser(ctxt);
        }
    }
};

}  // namespace

bool ReadFile(const std::string& path, std::string& bytes, LoadError& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = {std::strerror(errno)};
        return false;
    }
    // Straight into the string, sized once for a regular file.
    struct stat status {};
    const bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    std::size_t size = 0;
    bytes.resize(regular ? static_cast<std::size_t>(status.st_size) + 1 : std::size_t{1} << 16);
    for (std::size_t n; (n = std::fread(bytes.data() + size, 1, bytes.size() - size, file)) > 0;) {
        size += n;
        if (size == bytes.size()) bytes.resize(2 * size);
    }
    bytes.resize(size);
    const bool failed = std::ferror(file);
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        error = {std::strerror(readErrno)};
        return false;
    }
    return true;
}

bool ReadRootChildren(std::string_view bytes, const std::string& name, const std::function<void(Node)>& child,
                      LoadError& error) {
    PrepareParser();
    error = {};
    Source source{bytes};
    xmlDoc* doc = nullptr;
    bool failed = false;
    {
        ErrorCapture capture(error);
        xmlParserCtxt* ctxt =
            xmlCreateIOParserCtxt(nullptr, nullptr, &Source::Read, nullptr, &source, XML_CHAR_ENCODING_NONE);
        if (!ctxt) {
            error = {"out of memory"};
            return false;
        }
        // As xmlReadIO does it, with the root's children handed over as they end.
        xmlCtxtUseOptions(ctxt, ParseOptions);
        if (ctxt->input && !ctxt->input->filename)
            ctxt->input->filename = reinterpret_cast<char*>(xmlStrdup(BAD_CAST name.c_str()));
        RootChildren state{ctxt, &child};
        ctxt->_private = &state;
        ctxt->sax->endElementNs = &RootChildren::EndElement;
        xmlParseDocument(ctxt);
        doc = ctxt->myDoc;
        ctxt->myDoc = nullptr;
        xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
        failed = !ctxt->wellFormed || state.failed || !root;
        if (!failed) {
            try {
                state.HandOver(root);  // what follows the last element: text, comments
            } catch (...) {
                failed = state.failed = true;
            }
        }
        if (state.failed) error = {"out of memory"};
        else if (!failed) error = {};
        xmlFreeParserCtxt(ctxt);
    }
    if (doc) xmlFreeDoc(doc);
    if (failed && error.Reason.empty()) error.Reason = "no root element";
    return !failed;
}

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
    std::string bytes;
    if (!ReadFile(path, bytes, error_)) {
        if (doc_) xmlFreeDoc(doc_);
        doc_ = nullptr;
        return false;
    }
    return LoadBytes(bytes, path);
}

bool Document::LoadBytes(std::string_view bytes, const std::string& name) {
    Source source{bytes};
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
    if (error_.Reason.empty()) error_.Reason = "no root element";
    return false;
}

Node Document::DocumentElement() const { return Node(xmlDocGetRootElement(doc_)); }

}  // namespace Xml
