/*
 * Loads a data file through the reader and the catalogue and profile queries in program/Profile.h,
 * then compares the rows those queries took with the rows each character really owns, and reports
 * the differences as positioned findings. Run turns the arguments into a path, Check enters that
 * file's directory, and a Checker makes one pass after another over the rows. The rows live in the
 * reader's globals (TagList, TagPositions, LastTag) from LoadTagList to ReleaseTagList, so the
 * passes must run between the two. ReadEntries and WalkCatalogue come first because the later
 * passes use their tables. Since the working directory, std::cerr's buffer and MsgBox are also
 * process-wide, two checks must not run at the same time.
 */
#include "checker/Checker.h"

#include "program/Profile.h"
#include "reader/MVXMLParser.h"
#include "toolkit/Pictures.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <streambuf>
#include <string_view>

#ifndef VELORA_VERSION
// Must stay a string literal: the --version output joins it to its neighbours by literal
// concatenation.
#define VELORA_VERSION "unknown"
#endif

namespace checker {
namespace {

namespace fs = std::filesystem;
using namespace MVXMLParser;

using profile::Items;
// CatalogueLast is the last index, so the count is one more; the overflow warning quotes it.
constexpr int CatalogueSize = profile::CatalogueLast + 1;
const std::string Character(profile::CharacterElement);
const std::string Name(profile::NameAttribute);

// The reader writes its reason and message to stderr; here they become findings.
class NullBuffer : public std::streambuf {
protected:
    // No buffer is ever set, so characters written one by one arrive here. Returning c reports
    // success; returning eof would set badbit on std::cerr.
    int overflow(int c) override { return c; }
};

// Swaps two globals for the length of a scope, so the early return after a failed load puts them
// back too. Copying is barred because a second destructor would restore them again.
class QuietReader {
public:
    QuietReader() : previous_(std::cerr.rdbuf(&null_)), box_(MsgBox) { MsgBox = nullptr; }
    ~QuietReader()
    {
        std::cerr.rdbuf(previous_);
        MsgBox = box_;
    }
    QuietReader(const QuietReader&) = delete;
    QuietReader& operator=(const QuietReader&) = delete;

private:
    // Must be declared before previous_: members are initialised in this order, and previous_'s
    // initialiser already hands this buffer's address to std::cerr.
    NullBuffer null_;
    std::streambuf* previous_;
    MessageBoxFn box_;
};

// The program runs in the data file's directory; relative picture paths mean that one.
class WorkingDirectory {
public:
    // An empty dir, as parent_path() gives for a bare "Velora.XML", means staying where we are.
    // Failure does not throw: it is kept in error_ for the caller to ask about.
    explicit WorkingDirectory(const fs::path& dir)
    {
        std::error_code ec;
        previous_ = fs::current_path(ec);
        if (!dir.empty() && !ec)
            fs::current_path(dir, ec);
        // Worked out after the move was tried, so ec covers both reading the old directory and
        // entering the new one. The destructor goes back only when this is true.
        changed_ = !dir.empty() && !ec;
        if (ec)
            error_ = ec.message();
    }
    // Why the directory could not be entered; empty when it was.
    const std::string& Error() const { return error_; }
    ~WorkingDirectory()
    {
        std::error_code ec;
        if (changed_)
            fs::current_path(previous_, ec);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
    bool changed_ = false;
    std::string error_;
};

// A row's start tag as the adapter writes it: <name attr="value" ...> with '"' in values
// written &quot;, so each value ends at the next '"'.
struct Element {
    // Stays false for text, comments, CDATA sections, processing instructions and end tags; name
    // and attributes are then empty.
    bool isElement = false;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;  // values as markup

    // Returns a pointer into this Element, good only while it lives and its attributes are
    // unchanged, or nullptr when the attribute is absent. The value is still markup: pass it
    // through Decoded before comparing or showing it.
    const std::string* Attribute(const std::string& attribute) const
    {
        for (const auto& [key, value] : attributes)
            if (key == attribute)
                return &value;
        return nullptr;
    }
};

// Relies on the adapter's form and is no general XML parser: only a space separates attributes.
// For <p f="a.png"> the name stops at index 2, giving "p"; the attribute starts at 3, =" is at 4
// and the closing quote at 11, so the key is substr(3, 1) = "f" and the value substr(6, 5) =
// "a.png".
Element ParseStartTag(const std::string& text)
{
    Element e;
    if (text.size() < 2 || text[0] != '<' || text[1] == '!' || text[1] == '?' || text[1] == '/')
        return e;
    e.isElement = true;
    std::size_t i = 1;
    auto stop = [&](char c) { return c == ' ' || c == '/' || c == '>'; };
    while (i < text.size() && !stop(text[i]))
        ++i;
    e.name = text.substr(1, i - 1);
    for (;;) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size() || text[i] == '/' || text[i] == '>')
            break;
        // When this or the closing quote is not found, parsing stops and the attributes read so
        // far are kept.
        const std::size_t eq = text.find("=\"", i);
        if (eq == std::string::npos)
            break;
        const std::size_t close = text.find('"', eq + 2);
        if (close == std::string::npos)
            break;
        e.attributes.emplace_back(text.substr(i, eq - i), text.substr(eq + 2, close - eq - 2));
        i = close + 1;
    }
    return e;
}

// The few references a start tag's values hold once the adapter has written them.
std::string Decoded(const std::string& markup)
{
    std::string out;
    // A single pass, so a replaced character is not looked at again: "&amp;lt;" gives "&lt;" and
    // not "<". Numeric references such as "&#65;" are not in the table and stay as written.
    for (std::size_t i = 0; i < markup.size(); ++i) {
        static constexpr std::pair<std::string_view, char> Predefined[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        bool replaced = false;
        for (const auto& [reference, c] : Predefined) {
            if (std::string_view(markup).substr(i).starts_with(reference)) {
                out += c;
                // Leaves i on the reference's last character; the loop's ++i then steps past it.
                i += reference.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += markup[i];
    }
    return out;
}

// Pictures are decoded as Face Search decodes its faces (1215 x 1155 twips at
// 15 a pixel, within a one-pixel border): a file that shows blank or partly
// does so at any size, and a small decode is quick.
const QSize FaceSize(1215 / 15 - 2, 1155 / 15 - 2);

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// One child of the root: a character when it is a キャラクタ element.
struct Entry {
    // Index of its level-1 row in TagList, not a line number; Line() turns it into one.
    int row = 0;
    int lastRow = 0;  // its last level-2 row
    Element start;
    bool IsCharacter() const { return start.isElement && start.name == Character; }
    // Empty both when the attribute is missing and when its value is empty; ask
    // start.Attribute(Name) where the difference matters.
    std::string OwnName() const
    {
        const std::string* name = start.Attribute(Name);
        return name ? Decoded(*name) : std::string();
    }
};

// What a query took: the value and the row it came from (-1: none).
using Taken = profile::Value;

std::string Label(std::size_t item)
{
    return std::string(Items[item].Name());
}

// "ファイル, ゲーム, 登場年, 説明"
std::string ItemOrder()
{
    std::string order;
    for (std::size_t i = 0; i < profile::ItemCount; ++i)
        order += (i ? ", " : "") + Label(i);
    return order;
}

// Good for one Run: the entry and listing tables are filled by appending and never cleared, and
// Finish moves the report out.
class Checker {
public:
    Report Run(const std::string& name)
    {
        {
            // Silences only the load. A failure is taken from LastFailure instead and ends the
            // check at once, since there are no rows for the other passes to look at.
            QuietReader quiet;
            if (!LoadTagList(name)) {
                Add({LastFailure.At.Line, LastFailure.At.Column}, Severity::Error,
                    "the program cannot open this file: " + LastFailure.Reason);
                return Finish();
            }
        }
        // The file was cut, not refused: the checks go on with the rows that were read, as the
        // program does.
        if (FirstRowNotRead)
            Add(*FirstRowNotRead, Severity::Warning,
                "more than " + std::to_string(MaxRows) + " tag rows: the program reads the file up to here only");
        ReadEntries();
        WalkCatalogue();
        DecodePictures();  // in the decoders while the rest is checked here
        CheckEntries();
        CheckProfiles();
        CheckPictures();
        CheckReferences();
        CheckRowsReadAsNames();
        // Only after the last pass, because Text() hands out references into TagList.
        ReleaseTagList();
        return Finish();
    }

private:
    // Takes -1, the "no row" value of the queries, and rows past the table, and answers with a
    // default Position. Text() and Level() have no such check and need a real row.
    Position At(int row) const
    {
        if (row < 0 || static_cast<std::size_t>(row) >= TagPositions.size())
            return {};
        return TagPositions[static_cast<std::size_t>(row)];
    }
    const std::string& Text(int row) const { return TagList[static_cast<std::size_t>(row)].Text; }
    // Anything other than "1" counts as level 2, so the rest of the code has just two cases.
    int Level(int row) const { return TagList[static_cast<std::size_t>(row)].Level == "1" ? 1 : 2; }
    int Line(int row) const { return At(row).Line; }

    void Add(Position at, Severity severity, std::string message)
    {
        report_.findings.push_back({at.Line, at.Column, severity, std::move(message)});
    }

    Report Finish()
    {
        // The passes add findings in their own order; this puts them in file order. A stable sort
        // keeps findings at the same position in the order in which they were added.
        std::stable_sort(report_.findings.begin(), report_.findings.end(), [](const Finding& a, const Finding& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        return std::move(report_);
    }

    // The entry a row belongs to, -1 before the first.
    int EntryOf(int row) const
    {
        if (row < 0 || static_cast<std::size_t>(row) >= entryOfRow_.size())
            return -1;
        return entryOfRow_[static_cast<std::size_t>(row)];
    }

    std::string Whose(int row) const
    {
        const int e = EntryOf(row);
        if (e < 0 || !entries_[static_cast<std::size_t>(e)].IsCharacter())
            return "line " + std::to_string(Line(row));
        return "line " + std::to_string(Line(row)) + ", character " +
               Quoted(entries_[static_cast<std::size_t>(e)].OwnName());
    }

    void ReadEntries()
    {
        // LastTag is the index of the last row, hence the + 1 here and the <= below. Rows with
        // levels 1, 2, 2, 1, 2 make two entries, rows 0 to 2 and 3 to 4, and entryOfRow_ becomes
        // 0, 0, 0, 1, 1. Rows before the first level-1 row keep -1.
        entryOfRow_.assign(static_cast<std::size_t>(LastTag + 1), -1);
        for (int r = 0; r <= LastTag; ++r) {
            if (Level(r) == 1)
                entries_.push_back({r, r, ParseStartTag(Text(r))});
            if (!entries_.empty()) {
                entries_.back().lastRow = r;
                entryOfRow_[static_cast<std::size_t>(r)] = static_cast<int>(entries_.size()) - 1;
            }
        }
    }

    // The program's catalogue walk.
    void WalkCatalogue()
    {
        const profile::Catalogue catalogue = profile::ReadCatalogue();
        // Both vectors grow together, so index k means the same character in each. A character
        // without a picture is therefore pushed as well, with row -1.
        for (const profile::Listed& l : catalogue.characters) {
            listed_.push_back({l.nameRow, l.name});
            listedPictures_.push_back(l.picture);
        }
        if (catalogue.full) {
            Add(At(catalogue.firstUnlisted), Severity::Warning,
                "only " + std::to_string(CatalogueSize) +
                    " characters are listed: this one and those after it "
                    "are not");
            overflowRow_ = catalogue.firstUnlisted;
        }
    }

    void CheckEntries()
    {
        std::map<int, std::size_t> listedAt;  // name row -> listed index
        for (std::size_t k = 0; k < listed_.size(); ++k)
            if (listed_[k].row >= 0)
                listedAt.emplace(listed_[k].row, k);
        // The catalogue walk stopped at overflowRow_, so entries from there on are not reported
        // one by one as unlisted; the single overflow warning covers them.
        const int walked = overflowRow_ >= 0 ? overflowRow_ : LastTag + 1;
        for (const Entry& entry : entries_) {
            if (entry.row >= walked)
                break;
            if (!entry.IsCharacter()) {
                const std::string what = entry.start.isElement                 ? "a <" + entry.start.name + "> element"
                                         : Text(entry.row).starts_with("<!--") ? "a comment"
                                         : Text(entry.row).starts_with("<?")   ? "a processing instruction"
                                                                               : "text";
                Add(At(entry.row), Severity::Warning,
                    what + " among the characters: the program reads it as rows of the characters around it");
            }
            if (listedAt.contains(entry.row) || !entry.IsCharacter())
                continue;
            if (!entry.start.Attribute(Name)) {
                Add(At(entry.row), Severity::Error, "character without 名前: not listed");
                continue;
            }
            // Its start tag was passed over: a ファイル query of the one before ran into it.
            std::string why;
            // Say A has no ファイル, B spans rows 5 to 9 and A's picture came from row 6: 6 > 5 and 6
            // <= 9, so the message for B names A and the line of row 6. Without such a picture why
            // stays empty and the error stands without a cause.
            for (std::size_t k = 0; k < listedPictures_.size(); ++k) {
                const int p = listedPictures_[k].row;
                if (p > entry.row && p <= entry.lastRow)
                    why = ": the character before it, " + Quoted(listed_[k].name) +
                          ", has no ファイル of its own and takes this one's (" + Whose(p) + ")";
            }
            Add(At(entry.row), Severity::Error, "character " + Quoted(entry.OwnName()) + " is not listed" + why);
        }
        // Maps a name to the row of the first character listed under it. emplace leaves an
        // existing entry alone, so a third namesake is also reported against the first.
        std::map<std::string, int> first;
        for (const Listed& l : listed_) {
            const int e = EntryOf(l.row);
            // True when the name query took the entry's own start tag, and not some row inside the
            // entry or a level-1 row that is no character.
            const bool own = e >= 0 && entries_[static_cast<std::size_t>(e)].row == l.row &&
                             entries_[static_cast<std::size_t>(e)].IsCharacter();
            if (!own) {
                Add(At(l.row), Severity::Error,
                    "listed as a character named " + Quoted(l.name) +
                        ": this row holds キャラクタ, 名前 and '=' and is the next the name query finds");
            } else {
                const Element& start = entries_[static_cast<std::size_t>(e)].start;
                // The catalogue's name then came from another attribute, whose value l.name holds.
                // The empty() test must come first, as front() needs an element.
                if (!start.attributes.empty() && start.attributes.front().first != Name)
                    Add(At(l.row), Severity::Error,
                        "名前 is not the first attribute: listed as " + Quoted(l.name) + ", the value of " +
                            start.attributes.front().first);
            }
            // The search goes byte by byte. The last three bytes are the ideographic space in
            // UTF-8, and no other character of valid UTF-8 consists of these bytes alone, so
            // matching them singly does not take a real name for blank. An empty name gives npos
            // too and is kept for the branch below.
            if (l.name.find_first_not_of(" \t\r\n\xE3\x80\x80") == std::string::npos && !l.name.empty())
                Add(At(l.row), Severity::Warning, "blank 名前: listed as an empty-looking line");
            else if (l.name.empty())
                Add(At(l.row), Severity::Warning, "blank 名前: listed as an empty line");
            const auto [it, fresh] = first.emplace(l.name, l.row);
            if (!fresh)
                Add(At(l.row), Severity::Warning,
                    "another character named " + Quoted(l.name) + " comes first (line " +
                        std::to_string(Line(it->second)) + "): this one is never shown from the list");
        }
    }

    // The row of an entry that holds its own item: the first element of the item's name,
    // with the item's attribute where it has one.
    int OwnRow(const Entry& entry, const profile::Item& item) const
    {
        // Starts after the entry's own start tag and stays within its rows, so a neighbour's
        // element is not taken for its own. Returns -1 when the entry lacks the item.
        for (int r = entry.row + 1; r <= entry.lastRow; ++r) {
            const Element e = ParseStartTag(Text(r));
            if (e.name == item.element && (item.attribute.empty() || e.Attribute(std::string(item.attribute))))
                return r;
        }
        return -1;
    }

    void CheckProfiles()
    {
        // Profiles are read by name, so a second character of the same name would yield the first
        // one's profile again and repeat its findings.
        std::map<std::string, bool> done;
        for (const Listed& l : listed_) {
            if (!done.emplace(l.name, true).second)
                continue;
            // The program's profile walk.
            const profile::Profile shown = profile::ReadProfile(l.name);
            const int e = EntryOf(shown.nameRow);
            if (!shown.found || e < 0 || entries_[static_cast<std::size_t>(e)].row != shown.nameRow ||
                !entries_[static_cast<std::size_t>(e)].IsCharacter())
                continue;  // told already: not a character's own start tag
            const Entry& entry = entries_[static_cast<std::size_t>(e)];
            for (std::size_t item = 0; item < profile::ItemCount; ++item)
                CheckItem(entry, item, shown);
        }
    }

    // Compares own, the row where this entry holds the item, with shown.row, the row the program's
    // walk took; the first case that fits returns. With an entry on rows 10 to 14 and own 12, a
    // shown.row of 12 is right, 17 is another character's, 13 or -1 means out of order. With own
    // at -1 the item is missing, and shown.row tells what appears in its place.
    void CheckItem(const Entry& entry, std::size_t index, const profile::Profile& read)
    {
        const profile::Item& item = Items[index];
        const std::string label = Label(index);
        const Taken& shown = read[index];
        const int own = OwnRow(entry, item);
        // Looks for an earlier item that already took this item's element. It must come before the
        // cases below, which would report the same mismatch as a wrong order.
        for (std::size_t before = 0; before < index; ++before) {
            if (own >= 0 && read[before].row == own && shown.row != own) {
                Add(At(own), Severity::Error,
                    label + " shares its element with " + Label(before) + ": the profile would show " +
                        (shown.row < 0 ? "it empty" : Quoted(shown.text)) + "; give each item an element of its own");
                return;
            }
        }
        const std::string value = Quoted(shown.text);
        if (own >= 0 && shown.row == own) {
            // front() has an element to return here: for an item with an attribute, OwnRow accepts
            // a row only when that attribute is present.
            const Element e = ParseStartTag(Text(own));
            if (!item.attribute.empty() && e.attributes.front().first != item.attribute)
                Add(At(own), Severity::Error,
                    label + " is not the first attribute of its element: the profile would show " + value +
                        ", the value of " + e.attributes.front().first);
            return;
        }
        // A shown.row of -1 is not elsewhere: it means that the walk found nothing.
        const bool elsewhere = shown.row >= 0 && (shown.row < entry.row || shown.row > entry.lastRow);
        if (own >= 0 && elsewhere) {
            Add(At(own), Severity::Error,
                label + ": the profile would show " + value + " from " + Whose(shown.row) +
                    " instead: an item before it is missing, so the walk has run into another character");
            return;
        }
        // What is left here is an empty result or a wrong row within the same entry.
        if (own >= 0) {
            if (shown.row < 0)
                Add(At(own), Severity::Error,
                    label + " is out of order: the profile would show it empty (the items go " + ItemOrder() +
                        ", each in an element of its own)");
            else
                Add(At(own), Severity::Error,
                    label + " is out of order: the profile would show " + value + " from " + Whose(shown.row) +
                        " instead");
            return;
        }
        // The item has no row to point at, so these findings go to the character's start tag.
        // Showing a value from the wrong row is an error; showing nothing is only a warning.
        if (elsewhere)
            Add(At(entry.row), Severity::Error,
                "no " + label + ": the profile would show another character's, " + value + " (" + Whose(shown.row) +
                    ")");
        else if (shown.row >= 0)
            Add(At(entry.row), Severity::Error,
                "no " + label + ": the profile would show " + value + " from " + Whose(shown.row));
        else
            Add(At(entry.row), Severity::Warning, "no " + label + ": the profile shows it empty");
    }

    // Starts the listed pictures' decodes, side by side; CheckPictures reports them.
    void DecodePictures()
    {
        // pictures_ and paths grow together, so result k belongs to pictures_[k]. pictures_ points
        // into listedPictures_, which must not change from here on. The task owns its copy of the
        // paths and shares no data with the passes that run meanwhile.
        std::vector<std::string> paths;
        for (const Taken& picture : listedPictures_) {
            if (picture.row >= 0 && !picture.text.empty()) {
                pictures_.push_back(&picture);
                paths.push_back(picture.text);
            }
        }
        // Deferred to CheckPictures where no thread can be started.
        probes_ = std::async(std::launch::async | std::launch::deferred,
                             [paths = std::move(paths)] { return toolkit::ProbePictures(paths, FaceSize); });
    }

    // In the file's order.
    void CheckPictures()
    {
        // Waits for the decoders, or does the decoding here if it was deferred. A future gives its
        // result once, so this pass can run only once.
        const std::vector<toolkit::ProbeResult> probes = probes_.get();
        for (std::size_t k = 0; k < pictures_.size(); ++k) {
            const Taken& picture = *pictures_[k];
            const toolkit::PictureProbe& probe = probes[k].probe;
            const std::string& why = probes[k].error;
            const std::string what = "picture " + Quoted(picture.text);
            if (!probes[k].shown)
                Add(At(picture.row), Severity::Error, what + " would not be shown: " + why);
            else if (probe.caseOnly)
                Add(At(picture.row), Severity::Warning,
                    what + " is found only when letter case is ignored, as " + Quoted(probe.resolved) +
                        ": works here but is fragile");
            // Separate from the test above: one picture can bring both an error and a warning.
            if (!probe.warning.empty())
                Add(At(picture.row), Severity::Warning, what + ": " + probe.warning);
        }
    }

    // Text with a reference to an entity of the file's own: the program shows it as written.
    // A row among a character's items that holds what the name search looks for: the
    // program reads it as a character's start tag (a commented-out character, a value
    // holding both words).
    void CheckRowsReadAsNames()
    {
        for (int r = 0; r <= LastTag; ++r) {
            const std::string& text = Text(r);
            // Plain substring tests, because the row need not be an element at all. Level-1 rows
            // are left to CheckEntries, which reports those that got listed.
            if (Level(r) == 2 && text.find(Character) != std::string::npos && text.find(Name) != std::string::npos &&
                text.find('=') != std::string::npos)
                Add(At(r), Severity::Warning,
                    "the program's name search reads this row as a character's start tag (it holds " + Character +
                        ", " + Name + " and \"=\"): reword it or move it out of the character");
        }
    }

    void CheckReferences()
    {
        // In "a &foo; &#65;" the first '&' is at 2 and its ';' at 6, so the name is "foo" and is
        // reported; the scan goes on from 7, finds "#65" and passes it as a character reference.
        for (int r = 0; r <= LastTag; ++r) {
            const std::string& text = Text(r);
            std::size_t i = 0;
            while ((i = text.find_first_of("&<", i)) != std::string::npos) {
                if (text[i] == '<') {
                    // References mean nothing inside CDATA, comments and processing instructions,
                    // so these are jumped over. Any other '<' opens a tag and is stepped over by
                    // one character, so that references in its attribute values are still seen.
                    const std::string_view rest = std::string_view(text).substr(i);
                    const char* end = rest.starts_with("<![CDATA[") ? "]]>"
                                      : rest.starts_with("<!--")    ? "-->"
                                      : rest.starts_with("<?")      ? "?>"
                                                                    : nullptr;
                    const std::size_t skip = end ? text.find(end, i) : std::string::npos;
                    // Lands on the end mark itself, which holds neither '&' nor '<', so the next
                    // search moves past it. An unclosed section skips to the end of the row.
                    i = end ? (skip == std::string::npos ? text.size() : skip) : i + 1;
                    continue;
                }
                const std::size_t semicolon = text.find(';', i);
                // Without a ';' further on, no reference can follow in this row either.
                if (semicolon == std::string::npos)
                    break;
                const std::string name = text.substr(i + 1, semicolon - i - 1);
                static const std::string Known[] = {"amp", "lt", "gt", "quot", "apos"};
                if (!name.starts_with('#') && std::find(std::begin(Known), std::end(Known), name) == std::end(Known))
                    Add(At(r), Severity::Warning,
                        "&" + name + "; is neither a predefined entity nor a character reference: shown as written");
                i = semicolon + 1;
            }
        }
    }

    struct Listed {
        // The row the name query took as a start tag, which need not be a character's.
        int row;
        std::string name;
    };

    Report report_;
    std::vector<Entry> entries_;
    // Indexed by row; holds an index into entries_, or -1.
    std::vector<int> entryOfRow_;
    std::vector<Listed> listed_;
    std::vector<Taken> listedPictures_;
    std::vector<const Taken*> pictures_;  // those decoded: listed, with a path
    // The decoders resolve relative paths while other passes run, so the file's directory must
    // stay current until they end. Check sees to that: its WorkingDirectory outlives the Checker,
    // whose future waits for the task when destroyed.
    std::future<std::vector<toolkit::ProbeResult>> probes_;
    // The first row the full catalogue left out, -1 when it had room for all.
    int overflowRow_ = -1;
};

constexpr const char* Usage = "usage: velora-check [--help | --version] [DIR | FILE]\n";

}  // namespace

bool Report::HasError() const
{
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Severity::Error; });
}

// Passes on only the file name: once its directory has been entered, a relative path such as
// "data/Velora.XML" would no longer lead to the file.
Report Check(const std::string& path)
{
    const fs::path file(path);
    WorkingDirectory in(file.parent_path());
    if (!in.Error().empty())  // the program could not even start there
        return {{{0, 0, Severity::Error, "the program cannot open this file: " + in.Error()}}};
    return Checker().Run(file.filename().string());
}

std::string FormatFinding(const std::string& shownPath, const Finding& finding)
{
    std::string line = shownPath + ":";
    // A line of 0 means the finding concerns the whole file: "a.xml: error: ..." instead of
    // "a.xml:12:5: error: ...". A column of 0 is left out in the same way.
    if (finding.line > 0) {
        line += std::to_string(finding.line) + ":";
        if (finding.column > 0)
            line += std::to_string(finding.column) + ":";
    }
    line += finding.severity == Severity::Error ? " error: " : " warning: ";
    return line + finding.message;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::optional<std::string> target;
    // Turned off by "--", after which a name starting with '-' is taken as a path.
    bool options = true;
    for (const std::string& arg : args) {
        // Accepted only as the sole argument; together with others it falls through to the usage
        // error below.
        if (options && arg == "--help" && args.size() == 1) {
            out << Usage
                << "Checks a Velora/X data file as the program reads it and reports every problem as\n"
                   "  PATH:LINE:COLUMN: error|warning: message\n"
                   "LINE and COLUMN count from 1; COLUMN counts characters (Unicode code points, a tab\n"
                   "as one), as the parser counts them. DIR means DIR/Velora.XML; the default is\n"
                   "Velora.XML in the working directory. Picture paths are taken relative to the\n"
                   "file's directory. Exit status: 0 without errors, 1 with errors, 2 for bad arguments.\n"
                   "  --help     print this help and exit\n"
                   "  --version  print the version and exit\n";
            return 0;
        }
        if (options && arg == "--version" && args.size() == 1) {
            out << "velora-check " VELORA_VERSION "\n";
            return 0;
        }
        if (options && arg == "--") {
            options = false;
            continue;
        }
        // A lone "-" is an ordinary path here, hence the size test. An empty argument and a second
        // path are refused.
        if ((options && arg.size() > 1 && arg[0] == '-') || arg.empty() || target) {
            err << Usage;
            return 2;
        }
        target = arg;
    }
    std::string path = target.value_or("Velora.XML");
    std::error_code ec;
    // With an error_code a missing path gives false instead of throwing; it is then treated as a
    // file, and Check reports why it cannot be opened.
    if (fs::is_directory(path, ec))
        path = path.ends_with('/') ? path + "Velora.XML" : path + "/Velora.XML";
    // Check restores the working directory before it returns, and the findings are printed with
    // the path as the user gave it.
    const Report report = Check(path);
    for (const Finding& finding : report.findings)
        out << FormatFinding(path, finding) << '\n';
    out.flush();
    return report.HasError() ? 1 : 0;
}

}  // namespace checker
