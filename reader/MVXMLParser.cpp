#include "reader/MVXMLParser.h"

#include "reader/XmlDocument.h"

#include <charconv>
#include <iostream>
#include <string_view>
#include <utility>

namespace MVXMLParser {
namespace {

bool Fail(const std::string& path, const Xml::LoadError& error) {
    std::string line = "MV-XMLParser: " + path + ": ";
    if (error.Line > 0)
        line += "line " + std::to_string(error.Line) + ", column " + std::to_string(error.Column) + ": ";
    std::cerr << line << error.Reason << std::endl;

    const std::string text = "\"" + path + "\"" + "\xE2\x80\xA6" "File Open Error.";
    if (MsgBox) MsgBox(text, 48, "MV-XMLParser");
    else std::cerr << text << std::endl;
    return false;
}

Xml::LoadError TooManyRows() {
    return {"more than " + std::to_string(MaxRows) + " tag rows"};
}

Xml::LoadError TooManyNodes(std::size_t count) {
    return {"a node has " + std::to_string(count) + " child nodes, more than " + std::to_string(MaxChildNodes)};
}

// The rows of one file, built as the parser hands over the root's children, with the
// counts the 16-bit limits are checked on. Past a limit no more rows are kept, but the
// counting goes on, so that the file is refused for the same reason as a whole-tree count.
class Builder {
public:
    void Child(Xml::Node node) {
        ++topCount_;
        Xml::NodeList children = node.ChildNodes();
        const std::size_t count = children.Length();
        if (count > MaxChildNodes && !overfullCount_) overfullCount_ = count;
        total_ += 1 + count;
        if (!Fits()) {
            std::vector<TagRow>().swap(rows_);
            return;
        }
        markup_.clear();
        node.AppendXmlHead(markup_);
        rows_.push_back({markup_, "1"});
        for (std::size_t j = 0; j < count; ++j) {
            markup_.clear();
            children.Item(j).AppendXml(markup_);
            rows_.push_back({markup_, "2"});
        }
    }

    std::optional<Xml::LoadError> Refusal() const {
        if (topCount_ > MaxChildNodes) return TooManyNodes(topCount_);
        if (overfullCount_) return TooManyNodes(overfullCount_);
        if (total_ > static_cast<std::size_t>(MaxRows)) return TooManyRows();
        return std::nullopt;
    }

    // At most MaxRows rows are kept, so the index fits.
    int16_t LastRow() const { return static_cast<int16_t>(static_cast<int>(rows_.size()) - 1); }

    // The table as the storage rule leaves it: room for 500 rows, 500 more each time the
    // stored rows fill it.
    std::vector<TagRow> Take() {
        rows_.resize((rows_.size() / GrowthRows + 1) * GrowthRows);
        return std::move(rows_);
    }

private:
    bool Fits() const {
        return topCount_ <= MaxChildNodes && !overfullCount_ && total_ <= static_cast<std::size_t>(MaxRows);
    }

    std::size_t topCount_ = 0, total_ = 0, overfullCount_ = 0;
    std::string markup_;  // reused, so that each row is allocated once at its size
    std::vector<TagRow> rows_;
};

// The bytes of the last file that loaded and the table they gave. The table depends on the
// bytes alone, so a file read again unchanged is given the same table without a parse.
struct Loaded {
    std::string bytes;
    std::vector<TagRow> rows;
    int16_t lastTag = -1;
    bool valid = false;
};

Loaded& LastLoaded() {
    static Loaded loaded;
    return loaded;
}

// A row is examined only while it is one of the filled rows that exist.
bool InList(int index) {
    return index >= 0 && index <= LastTag && static_cast<std::size_t>(index) < TagList.size();
}

int16_t LevelOf(int index) {
    const std::string& level = TagList[static_cast<std::size_t>(index)].Level;
    int16_t value = 0;
    std::from_chars(level.data(), level.data() + level.size(), value);
    return value;
}

bool Contains(const std::string& text, const std::string& word) { return text.find(word) != std::string::npos; }

std::optional<std::string> FirstQuoted(const std::string& text) {
    const auto open = text.find('"');
    if (open == std::string::npos) return std::nullopt;
    const auto close = text.find('"', open + 1);
    if (close == std::string::npos) return std::nullopt;
    return text.substr(open + 1, close - open - 1);
}

// The text after the first '>' (or from the start) up to the next '<'. A row with no '<'
// there is no element with content (a text node, a comment): its rest is taken as it stands.
std::string ContentOf(const std::string& text) {
    const auto gt = text.find('>');
    const auto start = gt == std::string::npos ? 0 : gt + 1;
    const auto end = text.find('<', start);
    std::string_view content(text);
    content = content.substr(start, end == std::string::npos ? std::string_view::npos : end - start);
    if (content.starts_with("\r\n")) content.remove_prefix(2);
    if (content.ends_with("\r\n")) content.remove_suffix(2);
    return std::string(content);
}

// The one forward search both queries share: the first row from TagCursor that passes
// matches, or -1 with AtEnd set past the last row, or -2 at a row of lower level.
constexpr int PastEnd = -1;
constexpr int LowerLevel = -2;

template <typename Matches>
int FindRow(Matches matches) {
    for (int i = TagCursor;; ++i) {
        if (!InList(i)) {
            AtEnd = true;
            return PastEnd;
        }
        if (LevelOf(i) < CurrentLevel) return LowerLevel;
        if (matches(TagList[static_cast<std::size_t>(i)].Text)) return i;
    }
}

void TakeRow(int index) {
    TagCursor = static_cast<int16_t>(index + 1);  // index <= LastTag < INT16_MAX
    CurrentLevel = LevelOf(index);
}

}  // namespace

bool LoadTagList(const std::string& path) {
    std::string bytes;
    Xml::LoadError error;
    if (!Xml::ReadFile(path, bytes, error)) return Fail(path, error);

    Loaded& last = LastLoaded();
    if (!last.valid || last.bytes != bytes) {
        last.valid = false;
        Builder builder;
        if (!Xml::ReadRootChildren(bytes, path, [&](Xml::Node node) { builder.Child(node); }, error))
            return Fail(path, error);
        if (const auto refusal = builder.Refusal()) return Fail(path, *refusal);
        last.lastTag = builder.LastRow();
        last.rows = builder.Take();
        last.bytes = std::move(bytes);
        last.valid = true;
    }

    TagList = last.rows;  // a copy: what the queries read is always a fresh load's table
    LastTag = last.lastTag;
    RewindTagList();
    AtEnd = false;
    CurrentLevel = 0;
    return true;
}

void ReleaseTagList() { std::vector<TagRow>().swap(TagList); }

std::optional<std::string> GetAttributeValue(const std::string& tag, const std::string& attribute) {
    const int row = FindRow([&](const std::string& text) {
        return Contains(text, "=") && Contains(text, tag) && Contains(text, attribute);
    });
    if (row == PastEnd) return std::nullopt;
    if (row == LowerLevel) return std::string();
    TakeRow(row);
    return FirstQuoted(TagList[static_cast<std::size_t>(row)].Text);
}

std::string GetElementText(const std::string& tag) {
    const int row = FindRow([&](const std::string& text) { return Contains(text, tag); });
    if (row < 0) return {};
    const std::string& text = TagList[static_cast<std::size_t>(row)].Text;
    if (Contains(text, "/>")) {
        TagCursor = static_cast<int16_t>(row + 1);
        return {};
    }
    TakeRow(row);
    return ContentOf(text);
}

void SkipToNextParent() {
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

void RewindTagList() { TagCursor = 0; }

}  // namespace MVXMLParser
