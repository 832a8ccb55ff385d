// Arbitrary bytes as the data file, read through the real LoadTagList, then the two walks
// the program makes: the catalogue (every name and picture) and one character's profile.
// Besides the sanitizers, the walk state is checked after every call, and the rows' source,
// the root's children handed over one by one, against the whole tree.
#include "fuzz/ScratchFile.h"
#include "reader/MVXMLParser.h"
#include "tests/support/XmlTree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace MVXMLParser;

void Quiet(const std::string&, int, const std::string&, const std::string&) {}

void Check(bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz_reader: broken invariant: %s\n", what);
    std::abort();
}

void CheckState()
{
    Check(LastTag >= -1 && LastTag < MaxRows, "LastTag in range");
    Check(TagCursor >= 0 && TagCursor <= LastTag + 1, "TagCursor within the rows");
    Check(CurrentLevel >= 0 && CurrentLevel <= 2, "CurrentLevel is 0, 1 or 2");
}

void CheckRows()
{
    CheckState();
    Check(TagList.size() > static_cast<std::size_t>(LastTag + 1), "capacity above the stored rows");
    Check(TagList.size() % GrowthRows == 0, "capacity a multiple of 500");
    for (int i = 0; i <= LastTag; ++i) {
        const TagRow& row = TagList[static_cast<std::size_t>(i)];
        Check(row.Level == "1" || row.Level == "2", "level is \"1\" or \"2\"");
        if (row.Level == "1") {
            const auto gt = row.Text.find('>');
            Check(row.Text.empty() || gt == row.Text.size() - 1, "level-1 text ends at its first '>'");
        }
        for (std::size_t at = row.Text.find('\n'); at != std::string::npos; at = row.Text.find('\n', at + 1))
            Check(at > 0 && row.Text[at - 1] == '\r', "line breaks are CR LF");
    }
}

// The rows are written from the root's children as the parser hands them over, each freed
// after: they must be the whole tree's, child for child, and refused alike.
void CheckHandOver(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto text = [](Xml::Node node) { return xmltree::XmlHead(node) + "|" + xmltree::Xml(node); };
    std::vector<std::string> handed, whole;
    Xml::LoadError error;
    const bool read = Xml::ReadRootChildren(
        bytes, "fuzz.xml", [&](Xml::Node node) { handed.push_back(text(node)); }, error);
    xmltree::Document document;
    Check(read == document.LoadBytes(bytes, "fuzz.xml"), "the file read as the whole tree is");
    if (!read)
        return;
    Xml::NodeList children = document.DocumentElement().ChildNodes();
    for (std::size_t i = 0; i < children.Length(); ++i)
        whole.push_back(text(children.Item(i)));
    Check(handed == whole, "the children handed over are the whole tree's");
}

// Walks end on AtEnd; the bound only stops one that no longer moves.
int Bound()
{
    return 2 * (LastTag + 2);
}

std::string CatalogueWalk()
{
    std::string last;
    for (int steps = 0; !AtEnd && steps < Bound(); ++steps) {
        const auto name = GetAttributeValue("キャラクタ", "名前");
        CheckState();
        GetAttributeValue("データ", "ファイル");
        CheckState();
        SkipToNextParent();
        CheckState();
        if (name && !name->empty())
            last = *name;
    }
    return last;
}

void ProfileWalk(const std::string& wanted)
{
    for (int steps = 0; steps < Bound(); ++steps) {
        const auto name = GetAttributeValue("キャラクタ", "名前");
        CheckState();
        if (name.value_or("") == wanted || AtEnd)
            break;
    }
    for (const char* attribute : {"ファイル", "ゲーム", "登場年"}) {
        GetAttributeValue("データ", attribute);
        CheckState();
    }
    GetElementText("説明");
    CheckState();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::InitScratch("Velora.XML");
    MsgBox = &Quiet;
    // Every input is a file just written: a broken one would be read again after a pause.
    BeforeReadingAgain = [] {};
    std::cerr.setstate(std::ios::failbit);  // the reader's diagnostic lines; the sanitizers write to fd 2
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckHandOver(data, size);
    if (!fuzzsupport::WriteScratch(data, size))
        return 0;
    const std::string& path = fuzzsupport::ScratchPath;

    if (!LoadTagList(path))
        return 0;
    CheckRows();
    const std::string name = CatalogueWalk();
    ReleaseTagList();

    if (!LoadTagList(path))
        std::abort();  // the same bytes loaded a moment ago
    ProfileWalk(name);
    ReleaseTagList();
    return 0;
}
