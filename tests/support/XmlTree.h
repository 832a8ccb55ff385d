// The reader's adapter as tests and fuzzers use it beyond the product: the whole tree of
// a file, parsed exactly as the streaming parse parses it, to hold the children it hands
// over against; and a node's markup text as a string of its own.
#pragma once

#include "reader/XmlDocument.h"

#include <string>
#include <string_view>

namespace xmltree {

std::string Xml(Xml::Node node);
std::string XmlHead(Xml::Node node);

class Document {
public:
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    // Parses bytes; name is only the document's URL.
    bool LoadBytes(std::string_view bytes, const std::string& name);

    Xml::Node DocumentElement() const;
    const Xml::LoadError& Error() const { return error_; }

private:
    xmlDoc* doc_ = nullptr;
    Xml::LoadError error_;
};

}  // namespace xmltree
