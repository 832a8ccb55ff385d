#include "reader/MVXMLParser.h"

#include "reader/XmlDocument.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

namespace MVXMLParser {
namespace {

// The path as the file system resolves it from the working directory, for people who
// run the program from a menu and never saw which directory that was.
std::string Absolute(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

bool Fail(const std::string& path, const Xml::LoadError& error)
{
    std::string detail;
    try {
        LastFailure = {error.Reason, {error.Line, error.Line > 0 ? error.Column : 0}};
        std::string where;
        if (error.Line > 0)
            where = "line " + std::to_string(error.Line) + ", column " + std::to_string(error.Column) + ": ";
        std::cerr << "MV-XMLParser: " << path << ": " << where << error.Reason << std::endl;
        detail = Absolute(path) + ": " + where + error.Reason;
    } catch (const std::bad_alloc&) {  // the reason is worth less than the message
        std::cerr << "MV-XMLParser: out of memory" << std::endl;
    }

    const std::string text = "\"" + path + "\"" +
                             "\xE2\x80\xA6"
                             "File Open Error.";
    if (MsgBox)
        MsgBox(text, 48, "MV-XMLParser", detail);
    else
        std::cerr << text << std::endl;
    return false;
}

// A file longer than the list is read up to the rows it holds: a big collection still
// opens, and only its first characters are ever listed. Said once a run, not at every choice.
void TellRowsNotRead(const std::string& path, Position at)
{
    if (ToldRowsNotRead)
        return;
    ToldRowsNotRead = true;
    std::cerr << "MV-XMLParser: " << path << ": ";
    if (at.Line > 0)
        std::cerr << "line " << at.Line << (at.Column > 0 ? ", column " + std::to_string(at.Column) : "") << ": ";
    std::cerr << "more than " << MaxRows << " tag rows: the rest of the file is not read" << std::endl;
}

// The rows of one file, built as the parser hands over the root's children, up to the
// most the list holds. Past that the parse goes on, so that a file broken further on is
// still refused, but nothing more is kept: not even a node list is counted, so no 16-bit
// index is ever passed either.
class Builder {
public:
    static Position PositionOf(Xml::Node node)
    {
        const Xml::SourcePosition at = node.Where();
        return {at.Line, at.Column};
    }

    void Child(Xml::Node node)
    {
        if (!Keep(node))
            return;
        markup_.clear();
        node.AppendXmlHead(markup_);
        rows_.push_back({markup_, "1"});
        positions_.push_back(PositionOf(node));
        Xml::NodeList children = node.ChildNodes();
        const std::size_t count = children.Length();
        for (std::size_t j = 0; j < count; ++j) {
            const Xml::Node item = children.Item(j);
            if (!Keep(item))
                return;
            markup_.clear();
            item.AppendXml(markup_);
            rows_.push_back({markup_, "2"});
            positions_.push_back(PositionOf(item));
        }
    }

    // Where the first row that was not kept starts, if there was one.
    std::optional<Position> NotRead() const { return notRead_; }

    // At most MaxRows rows are kept, so the index fits.
    int16_t LastRow() const { return static_cast<int16_t>(static_cast<int>(rows_.size()) - 1); }

    // The table as the storage rule leaves it: room for 500 rows, 500 more each time the
    // stored rows fill it.
    std::vector<TagRow> Take()
    {
        rows_.resize((rows_.size() / GrowthRows + 1) * GrowthRows);
        return std::move(rows_);
    }
    std::vector<Position> TakePositions() { return std::move(positions_); }

private:
    // Whether the node's row still fits; the first that does not is remembered.
    bool Keep(Xml::Node node)
    {
        if (notRead_)
            return false;
        if (rows_.size() < static_cast<std::size_t>(MaxRows))
            return true;
        notRead_ = PositionOf(node);
        return false;
    }

    std::optional<Position> notRead_;
    std::string markup_;  // reused, so that each row is allocated once at its size
    std::vector<TagRow> rows_;
    std::vector<Position> positions_;  // one per row
};

// The rows of one load, with their positions.
struct Table {
    std::vector<TagRow> rows;
    std::vector<Position> positions;
    int16_t lastTag = -1;
    std::optional<Position> notRead;
};

// The bytes of the last file that loaded and the table they gave. The table depends on the
// bytes alone, so a file read again unchanged is given the same table without a parse.
// Kept only for files of at most KeptFileBytes: a larger one would keep twice its size
// resident between loads, for a parse saved.
struct Loaded {
    std::string bytes;
    Table table;
    bool valid = false;
};

constexpr std::size_t KeptFileBytes = std::size_t{16} << 20;

Loaded& LastLoaded()
{
    static Loaded loaded;
    return loaded;
}

// Whether the table on hand came from a file too large to keep: its rows are then the bulk
// of the heap, and releasing them is worth a walk of the heap to give the memory back.
bool LargeTable = false;

// The file's table, the kept one when its bytes are the last load's; false with the reason
// when the file cannot be read or gives none.
bool ReadTable(const std::string& path, Table& table, Xml::LoadError& error, Xml::ReadState& state)
{
    std::string bytes;
    if (!Xml::ReadFile(path, bytes, error, &state))
        return false;
    Loaded& last = LastLoaded();
    if (last.valid && last.bytes == bytes) {
        table = last.table;  // a copy: what the queries read is always a fresh load's table
        return true;
    }
    last = {};
    Builder builder;
    if (!Xml::ReadRootChildren(
            bytes, path, [&](Xml::Node node) { builder.Child(node); }, error))
        return false;
    table.lastTag = builder.LastRow();
    table.notRead = builder.NotRead();
    table.rows = builder.Take();
    table.positions = builder.TakePositions();
    if (bytes.size() <= KeptFileBytes)
        last = {std::move(bytes), table, true};
    return true;
}

// Long enough for an editor to finish writing a data file in place (even 256 MiB is written
// to the page cache in about this), short enough to pass unnoticed after a choice. The
// reader waits in a plain sleep: this happens only while the file is being rewritten.
constexpr auto RewriteWait = std::chrono::milliseconds(250);

// A row is examined only while it is one of the filled rows that exist.
bool InList(int index)
{
    return index >= 0 && index <= LastTag && static_cast<std::size_t>(index) < TagList.size();
}

int16_t LevelOf(int index)
{
    const std::string& level = TagList[static_cast<std::size_t>(index)].Level;
    int16_t value = 0;
    std::from_chars(level.data(), level.data() + level.size(), value);
    return value;
}

bool Contains(const std::string& text, const std::string& word)
{
    return text.find(word) != std::string::npos;
}

// A row is markup as the adapter writes it (Xml::Node): in tags and text every '&' starts a
// reference and every '<' markup, while the content of a CDATA section, comment or
// processing instruction stands as written. The queries hand out text, so a value is
// decoded when it is taken out of its row; the rows themselves stay markup, since the row
// tests and the cuts at '"', '>' and '<' are made on the markup.
enum class Context { Markup, Cdata, Comment, Instruction };

struct Delimiter {
    std::size_t length;
    Context after;
};

std::optional<Delimiter> DelimiterAt(std::string_view text, std::size_t at, Context context)
{
    const std::string_view rest = text.substr(at);
    switch (context) {
    case Context::Markup:
        if (rest.starts_with("<![CDATA["))
            return Delimiter{9, Context::Cdata};
        if (rest.starts_with("<!--"))
            return Delimiter{4, Context::Comment};
        if (rest.starts_with("<?"))
            return Delimiter{2, Context::Instruction};
        return std::nullopt;
    case Context::Cdata:
        if (rest.starts_with("]]>"))
            return Delimiter{3, Context::Markup};
        return std::nullopt;
    case Context::Comment:
        if (rest.starts_with("-->"))
            return Delimiter{3, Context::Markup};
        return std::nullopt;
    case Context::Instruction:
        if (rest.starts_with("?>"))
            return Delimiter{2, Context::Markup};
        return std::nullopt;
    }
    return std::nullopt;
}

// Where the next delimiter that leaves `context` starts, from `from` on.
std::size_t NextDelimiter(std::string_view text, std::size_t from, Context context)
{
    switch (context) {
    case Context::Markup:
        for (auto at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1))
            if (DelimiterAt(text, at, context))
                return at;
        return std::string_view::npos;
    case Context::Cdata:
        return text.find("]]>", from);
    case Context::Comment:
        return text.find("-->", from);
    case Context::Instruction:
        return text.find("?>", from);
    }
    return std::string_view::npos;
}

// The context of the character at `at`, read from the start of the row.
Context ContextAt(std::string_view text, std::size_t at)
{
    Context context = Context::Markup;
    for (std::size_t i = 0; i < at;) {
        const std::size_t next = NextDelimiter(text, i, context);
        if (next == std::string_view::npos || next >= at)
            break;
        const Delimiter delimiter = *DelimiterAt(text, next, context);
        i = next + delimiter.length;
        context = delimiter.after;
    }
    return context;
}

// Whether the row holds "/>" outside its CDATA sections: an element without content. In
// CDATA it is text; elsewhere in text and values '>' is written "&gt;".
bool HoldsEmptyElement(std::string_view text)
{
    Context context = Context::Markup;
    for (std::size_t i = 0;;) {
        const std::size_t next = NextDelimiter(text, i, context);
        if (context != Context::Cdata &&
            text.substr(i, next == std::string_view::npos ? next : next - i).find("/>") != std::string_view::npos)
            return true;
        if (next == std::string_view::npos)
            return false;
        const Delimiter delimiter = *DelimiterAt(text, next, context);
        i = next + delimiter.length;
        context = delimiter.after;
    }
}

bool IsXmlChar(std::uint32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendUtf8(std::string& out, std::uint32_t c)
{
    auto byte = [&](std::uint32_t b) { out += static_cast<char>(static_cast<unsigned char>(b)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | c >> 6);
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | c >> 12);
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | c >> 18);
        byte(0x80 | (c >> 12 & 0x3F));
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

// The character a predefined entity or a character reference at the start of `text`
// stands for, appended to out, and the length of the reference; 0 for anything else (a
// reference to an entity of the file's own stays as written, it is never expanded).
std::size_t AppendReference(std::string& out, std::string_view text)
{
    static constexpr std::pair<std::string_view, char> Predefined[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& [name, c] : Predefined) {
        if (text.starts_with(name)) {
            out += c;
            return name.size();
        }
    }
    if (!text.starts_with("&#"))
        return 0;
    const bool hex = text.size() > 2 && text[2] == 'x';
    std::size_t i = hex ? 3 : 2;
    std::uint32_t value = 0;
    const std::size_t first = i;
    for (; i < text.size() && i - first < 8; ++i) {
        const char c = text[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            break;
        value = value * (hex ? 16u : 10u) + digit;
    }
    if (i == first || i >= text.size() || text[i] != ';' || !IsXmlChar(value))
        return 0;
    AppendUtf8(out, value);
    return i + 1;
}

// The text that text[begin, end) stands for, starting in `context`: references resolved in
// markup, CDATA content as written and without its delimiters, comments and instructions
// as written. With toMarkup, the text ends at the first '<' that does not open CDATA.
std::string Decode(std::string_view text, std::size_t begin, std::size_t end, Context context, bool toMarkup)
{
    text = text.substr(0, end);
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end;) {
        if (const auto delimiter = DelimiterAt(text, i, context)) {
            const bool opensMarkup = context == Context::Markup && delimiter->after != Context::Cdata;
            if (opensMarkup && toMarkup)
                break;
            const bool cdata = delimiter->after == Context::Cdata || context == Context::Cdata;
            if (!cdata)
                out.append(text.substr(i, delimiter->length));
            i += delimiter->length;
            context = delimiter->after;
            continue;
        }
        const char c = text[i];
        if (c == '<' && toMarkup && context != Context::Cdata)
            break;
        if (c == '&' && context == Context::Markup) {
            if (const std::size_t length = AppendReference(out, text.substr(i))) {
                i += length;
                // A line feed in text is written as CR LF: after a carriage return given by
                // reference that pair is the rest of one CR LF, not a second line break.
                if (out.ends_with('\r') && text.substr(i).starts_with("\r\n"))
                    out.pop_back();
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

std::optional<std::string> FirstQuoted(const std::string& text)
{
    const auto open = text.find('"');
    if (open == std::string::npos)
        return std::nullopt;
    const auto close = text.find('"', open + 1);
    if (close == std::string::npos)
        return std::nullopt;
    return Decode(text, open + 1, close, ContextAt(text, open + 1), false);
}

// The text after the first '>' (or from the start) up to the next '<' that does not open a
// CDATA section, decoded, with one line break dropped at each end of the decoded text. A
// row with no '<' there is no element with content (a text node, a comment): its rest is
// taken.
std::string ContentOf(const std::string& text)
{
    const auto gt = text.find('>');
    const auto start = gt == std::string::npos ? 0 : gt + 1;
    std::string content = Decode(text, start, text.size(), ContextAt(text, start), true);
    if (content.starts_with("\r\n"))
        content.erase(0, 2);
    if (content.ends_with("\r\n"))
        content.resize(content.size() - 2);
    return content;
}

// The one forward search both queries share: the first row from TagCursor that passes
// matches, or -1 with AtEnd set past the last row, or -2 at a row of lower level.
constexpr int PastEnd = -1;
constexpr int LowerLevel = -2;

template <typename Matches>
int FindRow(Matches matches)
{
    for (int i = TagCursor;; ++i) {
        if (!InList(i)) {
            AtEnd = true;
            return PastEnd;
        }
        if (LevelOf(i) < CurrentLevel)
            return LowerLevel;
        if (matches(TagList[static_cast<std::size_t>(i)].Text))
            return i;
    }
}

void TakeRow(int index)
{
    TagCursor = static_cast<int16_t>(index + 1);  // index <= LastTag < INT16_MAX
    CurrentLevel = LevelOf(index);
}

}  // namespace

bool LoadTagList(const std::string& path)
{
    Table table;
    bool large = false;
    try {
        Xml::LoadError error;
        Xml::ReadState state;
        bool read = ReadTable(path, table, error, state);
        // Bytes read while the file changed, or a file just written that gives no table: an
        // editor saving in place may not have finished. Once more, after a moment.
        if (state.changedWhileRead || (!read && state.writtenJustBefore)) {
            if (BeforeReadingAgain)
                BeforeReadingAgain();
            else
                std::this_thread::sleep_for(RewriteWait);
            table = {};
            read = ReadTable(path, table, error, state);
        }
        if (!read)
            return Fail(path, error);
        large = !LastLoaded().valid;  // read, but too large to keep
        if (table.notRead)
            TellRowsNotRead(path, *table.notRead);
    } catch (const std::bad_alloc&) {
        return Fail(path, {"out of memory"});
    }

    // Nothing from here on allocates, so a load either fails whole or replaces the table.
    TagList.swap(table.rows);
    TagPositions.swap(table.positions);
    LastTag = table.lastTag;
    FirstRowNotRead = table.notRead;
    LargeTable = large;
    RewindTagList();
    AtEnd = false;
    CurrentLevel = 0;
    return true;
}

void ReleaseTagList()
{
    std::vector<TagRow>().swap(TagList);
    std::vector<Position>().swap(TagPositions);
#ifdef __GLIBC__
    // Rows under malloc's mapping threshold stay resident in the heap once freed. The walk
    // costs 60-90 us even on a small heap, so only after a table too large to keep.
    if (LargeTable)
        malloc_trim(0);
#endif
    LargeTable = false;
}

std::optional<std::string> GetAttributeValue(const std::string& tag, const std::string& attribute)
{
    const int row = FindRow([&](const std::string& text) {
        return Contains(text, "=") && Contains(text, tag) && Contains(text, attribute);
    });
    if (row == PastEnd)
        return std::nullopt;
    if (row == LowerLevel)
        return std::string();
    TakeRow(row);
    return FirstQuoted(TagList[static_cast<std::size_t>(row)].Text);
}

std::string GetElementText(const std::string& tag)
{
    const int row = FindRow([&](const std::string& text) { return Contains(text, tag); });
    if (row < 0)
        return {};
    const std::string& text = TagList[static_cast<std::size_t>(row)].Text;
    if (HoldsEmptyElement(text)) {
        TagCursor = static_cast<int16_t>(row + 1);
        return {};
    }
    TakeRow(row);
    return ContentOf(text);
}

void SkipToNextParent()
{
    // With nothing taken yet there is no row to take the level from.
    if (!InList(TagCursor - 1)) {
        AtEnd = true;
        return;
    }
    CurrentLevel = LevelOf(TagCursor - 1);
    for (int m = TagCursor; InList(m); ++m) {
        if (LevelOf(m) < CurrentLevel) {
            TagCursor = static_cast<int16_t>(m);
            CurrentLevel = LevelOf(m);
            return;
        }
    }
    AtEnd = true;
}

void RewindTagList()
{
    TagCursor = 0;
}

}  // namespace MVXMLParser
