// Module MVXMLParser: the data file as a flat tag list, walked forward by queries.
// Plain C++ and libxml2; strings are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace MVXMLParser {

struct TagRow {
    std::string Text;   // markup text of the node (level 1: up to its first '>')
    std::string Level;  // "1" or "2"
};

// Storage: room for InitialRows, growing by GrowthRows once the stored rows fill it.
// The capacity is a 16-bit count, so it stops at 32,500 and the list holds MaxRows rows.
// A file with more is read up to there (see FirstRowNotRead); no node list is then read
// past its 16-bit index either.
inline constexpr int16_t InitialRows = 500;
inline constexpr int16_t GrowthRows = 500;
inline constexpr int16_t MaxRows = INT16_MAX / GrowthRows * GrowthRows - 1;

// TagList.size() is the capacity; rows past LastTag are empty and never examined.
inline std::vector<TagRow> TagList;
inline int16_t LastTag = 0;
inline int16_t TagCursor = 0;
inline int16_t CurrentLevel = 0;
inline bool AtEnd = false;

// Where a row's node starts in the file: 1-based line and column, the column counted in
// characters as libxml2 counts them in its errors. Line 0: not known; column 0: only the line.
struct Position {
    int Line = 0;
    int Column = 0;
};
// Positions of rows 0 to LastTag of the last load that succeeded; the rows and the walk
// never read them. Checking tools point at the node a row came from with them.
inline std::vector<Position> TagPositions;

// Where the first row a file had past MaxRows starts, after the last load that succeeded;
// unset when the list holds every row. The rest of the file is still parsed, so a file
// broken there is refused, but gives no rows. The first load of a run that leaves rows out
// says so in one line on stderr; ToldRowsNotRead records that (tests set it back).
inline std::optional<Position> FirstRowNotRead;
inline bool ToldRowsNotRead = false;

// Why the last load that failed was refused, as the file-open message's detail says it.
struct Failure {
    std::string Reason;
    Position At;
};
inline Failure LastFailure;

// How the reader shows its one message; the core points this at the toolkit's
// message box. Unset, the message goes to stderr only. The detail is the absolute path
// tried and the reason, in the words of the line written to stderr.
using MessageBoxFn = void (*)(const std::string& text, int style, const std::string& title, const std::string& detail);
inline MessageBoxFn MsgBox = nullptr;

// Reads the file whole; when its bytes are those of the last load that succeeded (of a file
// of at most 16 MiB), that load's table is given again (a copy) without a parse: the rows
// depend on the bytes alone. A file that changed while it was read, or that was written a
// moment before and gives no table, is read once more after a quarter of a second (an
// editor may be saving it in place). A file that cannot be read, or memory running out on
// the way, gives the file-open message and false, with the table and the walk as they were.
bool LoadTagList(const std::string& path);
// Frees the table; after a large one the freed memory goes back to the system.
void ReleaseTagList();
// Called, when set, instead of the pause before a file is read the second time (tests).
inline std::function<void()> BeforeReadingAgain;
// The rows are markup; what the queries hand out is text: the predefined entities and
// character references resolved, CDATA content as written, and references to the file's
// own entities left as written (never expanded).
std::optional<std::string> GetAttributeValue(const std::string& tag, const std::string& attribute);
std::string GetElementText(const std::string& tag);
void SkipToNextParent();
void RewindTagList();

}  // namespace MVXMLParser
