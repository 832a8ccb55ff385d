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

// The table under construction, kept to the storage rule: room for 500 rows, 500 more
// each time the stored rows fill it. Built for a known number of rows, at most MaxRows,
// so the 16-bit counts cannot overflow.
class Rows {
public:
    explicit Rows(int16_t expected) {
        int16_t room = InitialRows;
        while (room <= expected) room = static_cast<int16_t>(room + GrowthRows);
        rows_.reserve(static_cast<std::size_t>(room));
        rows_.resize(static_cast<std::size_t>(capacity_));
    }
    void Store(const std::string& text, const char* level) {
        rows_[static_cast<std::size_t>(count_)] = {text, level};
        ++count_;
        if (count_ < capacity_) return;
        capacity_ = static_cast<int16_t>(capacity_ + GrowthRows);
        rows_.resize(static_cast<std::size_t>(capacity_));
    }
    int16_t Count() const { return count_; }
    std::vector<TagRow> Take() { return std::move(rows_); }

private:
    int16_t capacity_ = InitialRows;
    int16_t count_ = 0;
    std::vector<TagRow> rows_;
};

Xml::LoadError TooManyRows() {
    return {"more than " + std::to_string(MaxRows) + " tag rows"};
}

Xml::LoadError TooManyNodes(std::size_t count) {
    return {"a node has " + std::to_string(count) + " child nodes, more than " + std::to_string(MaxChildNodes)};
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
    Xml::Document document;
    if (!document.Load(path)) return Fail(path, document.Error());

    // Count first: a file past the limits is refused before any row is written, and the
    // storage takes its final size at once (the capacity still grows by the rule).
    Xml::NodeList top = document.DocumentElement().ChildNodes();
    const std::size_t topCount = top.Length();
    if (topCount > MaxChildNodes) return Fail(path, TooManyNodes(topCount));
    std::vector<std::size_t> counts(topCount);
    std::size_t total = topCount;
    for (std::size_t i = 0; i < topCount; ++i) {
        counts[i] = top.Item(i).ChildNodes().Length();
        if (counts[i] > MaxChildNodes) return Fail(path, TooManyNodes(counts[i]));
        total += counts[i];
    }
    if (total > static_cast<std::size_t>(MaxRows)) return Fail(path, TooManyRows());

    Rows rows(static_cast<int16_t>(total));
    std::string markup;  // reused, so that each row is allocated once at its size
    for (std::size_t i = 0; i < topCount; ++i) {
        const Xml::Node node = top.Item(i);
        markup.clear();
        node.AppendXmlHead(markup);
        rows.Store(markup, "1");
        Xml::NodeList children = node.ChildNodes();
        for (std::size_t j = 0; j < counts[i]; ++j) {
            markup.clear();
            children.Item(j).AppendXml(markup);
            rows.Store(markup, "2");
        }
    }

    LastTag = static_cast<int16_t>(rows.Count() - 1);
    TagList = rows.Take();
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
