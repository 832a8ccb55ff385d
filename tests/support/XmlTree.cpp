/*
 * Copies a node's markup into a string of its own, and owns one parsed libxml2 tree at a time.
 */
#include "tests/support/XmlTree.h"

namespace xmltree {

std::string Xml(Xml::Node node)
{
    std::string out;
    node.AppendXml(out);
    return out;
}

std::string XmlHead(Xml::Node node)
{
    std::string out;
    node.AppendXmlHead(out);
    return out;
}

Document::~Document()
{
    xmlFreeDoc(doc_);
}

bool Document::LoadBytes(std::string_view bytes, const std::string& name)
{
    // Nodes handed out from the previous tree dangle from here on; on a first load this frees
    // null, which libxml2 ignores.
    xmlFreeDoc(doc_);
    error_ = {};
    doc_ = Xml::ReadTree(bytes, name, error_);
    return doc_ != nullptr;
}

Xml::Node Document::DocumentElement() const
{
    return Xml::Node(xmlDocGetRootElement(doc_));
}

}  // namespace xmltree
