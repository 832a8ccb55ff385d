// Thin adapter over libxml2: the few document operations the tag list is built from
// (read, parse, root element, child nodes, count, item, markup text).
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Xml {

// Never NOENT, DTDLOAD, DTDATTR, DTDVALID, XINCLUDE or HUGE: entities stay references,
// no other file or URL is ever read, and libxml2's limits on entity expansion stay on.
inline constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;

// Why a load failed, as libxml2 (or the file system) reported it. Line 0: no position.
struct LoadError {
    std::string Reason;
    int Line = 0;
    int Column = 0;
};

class NodeList;

// Where a node starts in the file: 1-based line, and column in characters as libxml2
// counts them in its errors. Line 0: not known; column 0: the line alone.
struct SourcePosition {
    int Line = 0;
    int Column = 0;
};

// The largest data file read. A catalogue holds at most 201 characters and the tag list
// 32,499 rows; 256 MiB is still room for every one of those rows at 8 KiB. A load of a file
// too large for its table to be kept for the next load (16 MiB) holds about twice the file,
// its bytes and its rows, so even the largest stays far under a gigabyte.
inline constexpr std::size_t MaxFileBytes = std::size_t{256} << 20;

// What the file's status told about one read. An editor that saves in place (truncate,
// then write) leaves a half-written file for a moment: its modification time is then that
// moment, or its status changes while it is read.
struct ReadState {
    bool changedWhileRead = false;   // device, inode, size, modification or change time
    bool writtenJustBefore = false;  // modified within WrittenJustBeforeSeconds of the read
};

// FAT keeps modification times to 2 s, rounded down, and a network file system has the
// server's clock: a file written a moment ago may show a time up to that much off.
inline constexpr int WrittenJustBeforeSeconds = 3;

// The file's bytes exactly as they are on disk: no decompression, no URI tricks. Only a
// regular file of at most MaxFileBytes is read; a FIFO, device, socket or directory is
// refused without blocking, a larger file by its size before a byte of it is read, and a
// regular file whose read would wait (a kernel file such as /proc/kmsg) when it would.
bool ReadFile(const std::string& path, std::string& bytes, LoadError& error, ReadState* state = nullptr);

class Node {
public:
    explicit Node(const xmlNode* node) : node_(node) {}

    NodeList ChildNodes() const;

    // An element's '<' when ReadRootChildren handed it over (the first two levels below
    // the root); otherwise the line libxml2 kept, if any.
    SourcePosition Where() const;

    // Appends the markup text to a buffer the caller reuses: attributes as name="value",
    // "/>" for an element without content, CR LF for every line break, raw UTF-8, entity
    // references kept as written. Namespace declarations stand among the attributes where
    // the file had them (when the document was parsed by this adapter; otherwise first, as
    // xmlNodeDump writes them).
    void AppendXml(std::string& out) const;
    // The markup text up to and including its first '>', nothing when it has none. Built
    // without writing out the node's descendants.
    void AppendXmlHead(std::string& out) const;

private:
    const xmlNode* node_;
};

// Child nodes of every kind in document order. Reading the items in order costs O(1) each.
class NodeList {
public:
    explicit NodeList(const xmlNode* first) : first_(first), at_(first) {}

    std::size_t Length() const;
    Node Item(std::size_t index);

private:
    const xmlNode* first_;
    const xmlNode* at_;
    std::size_t atIndex_ = 0;
};

// Parses bytes as ReadFile gives them, and hands each child node of the root element to
// `child` as soon as it is complete (with all its descendants, exactly as the whole tree
// would hold it) and frees it afterwards, so the whole tree never stands in memory. A child
// may be handed over before a later part of the file turns out malformed: then the result
// is false. Beyond what libxml2 refuses, a byte order mark that contradicts the declared
// encoding is refused: libxml2 would read the rest of the file in the declared one.
bool ReadRootChildren(std::string_view bytes, const std::string& name, const std::function<void(Node)>& child,
                      LoadError& error);

// The same parse keeping the whole tree: the document (free it with xmlFreeDoc), or null
// with the reason. What tests and fuzzers hold the children handed over against.
xmlDoc* ReadTree(std::string_view bytes, const std::string& name, LoadError& error);

}  // namespace Xml
