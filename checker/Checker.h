// velora-check: reads a data file exactly as the program does and says what the program
// would refuse, misread or fail to show, as PATH:LINE:COLUMN: error|warning: message.
// Writes nothing and opens no window.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace checker {

enum class Severity { Error, Warning };

// LINE and COLUMN 1-based, COLUMN in characters (Unicode code points, a tab one);
// line 0: the file as a whole; column 0: the line alone.
struct Finding {
    int line = 0;
    int column = 0;
    Severity severity = Severity::Error;
    std::string message;
};

struct Report {
    std::vector<Finding> findings;  // in file order
    bool HasError() const;
};

// Checks the data file at `path` with the program's own reader, walk and picture
// loader. Picture paths are taken relative to the file's directory, the working
// directory the program runs in.
Report Check(const std::string& path);

// One line as compilers write it, without its line end.
std::string FormatFinding(const std::string& shownPath, const Finding& finding);

// The command line: velora-check [--help | --version] [DIR | FILE]. Returns the exit
// status: 0 without errors, 1 with one, 2 for bad arguments.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace checker
