// Where a picture path of a data file finds its file on this machine. The
// data files were written on Windows desktops: backslashes separate folders,
// and letter case is ignored where the exact name finds no file.
#pragma once

#include <string>

namespace toolkit::pictures {

// The words Qt gave when it opened the files itself.
inline constexpr const char* NotFound = "File not found";

// `written` with its backslashes as slashes, unless it is absolute: a path of
// this machine, whose names may hold a backslash.
std::string WithSlashes(const std::string& written);

// The file `written` names here: backslashes as separators, and where the exact
// name finds nothing, the one name that differs from it only in letter case.
// Empty, with `error` set, when there is none.
std::string Located(const std::string& written, std::string& error);

}  // namespace toolkit::pictures
