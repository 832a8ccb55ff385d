#include "toolkit/PicturePath.h"

#include <sys/stat.h>

#include <algorithm>
#include <dirent.h>
#include <string_view>
#include <vector>

namespace toolkit::pictures {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Why `path` names nothing on this machine: a drive or a network share.
std::string WindowsOnly(const std::string& path)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 2 && letter(path[0]) && path[1] == ':')
        return "a path on a Windows drive, which this system does not have";
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[0] == '\\' || path[1] == '\\'))
        return "a path on a Windows network share, which this system does not reach";
    return {};
}

// Windows ignores the case of ASCII and of full-width Latin letters (Ａ-Ｚ, ａ-ｚ).
std::string Folded(std::string_view name)
{
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        } else if (c == 0xEF && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0xBD) {
            const auto low = static_cast<unsigned char>(out[i + 2]);
            if (low >= 0x81 && low <= 0x9A) {  // U+FF41..FF5A -> U+FF21..FF3A
                out[i + 1] = static_cast<char>(0xBC);
                out[i + 2] = static_cast<char>(low + 0x20);
            }
            i += 2;
        }
    }
    return out;
}

std::string Joined(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + '/' + name;
}

// The paths below `dir` that parts[k..] name when letter case is ignored; two
// are enough to know there is no one answer.
void FindIgnoringCase(const std::string& dir, const std::vector<std::string>& parts, std::size_t k,
                      std::vector<std::string>& found)
{
    if (found.size() > 1)
        return;
    if (k == parts.size()) {
        if (!dir.empty())
            found.push_back(dir);
        return;
    }
    const std::string& part = parts[k];
    if (part.empty() || part == "." || part == "..") {
        FindIgnoringCase(part == ".." ? Joined(dir, part) : dir, parts, k + 1, found);
        return;
    }
    DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
    if (!listing)
        return;
    const std::string wanted = Folded(part);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && Folded(name) == wanted)
            names.emplace_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        FindIgnoringCase(Joined(dir, name), parts, k + 1, found);
}

}  // namespace

// The file `written` names here: backslashes as separators, and where the exact
// name finds nothing, the one name that differs from it only in letter case.
// Empty, with `error` set, when there is none.
std::string WithSlashes(const std::string& written)
{
    std::string path = written;
    if (path.empty() || path.front() != '/')
        std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string Located(const std::string& written, std::string& error)
{
    if (std::string why = WindowsOnly(written); !why.empty()) {
        error = std::move(why);
        return {};
    }
    const std::string path = WithSlashes(written);
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR))
        return path;  // what is there, whatever it is, is looked at next
    std::vector<std::string> parts;
    for (std::size_t from = 0; from <= path.size();) {
        const std::size_t to = std::min(path.find('/', from), path.size());
        parts.push_back(path.substr(from, to - from));
        from = to + 1;
    }
    std::vector<std::string> found;
    FindIgnoringCase(path.front() == '/' ? "/" : "", parts, 0, found);
    if (found.size() == 1)
        return found.front();
    error = found.empty() ? NotFound : "more than one file has this name when letter case is ignored";
    return {};
}

}  // namespace toolkit::pictures
