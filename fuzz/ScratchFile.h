// The file each fuzz target hands its input through: the program reads files by
// name, so the bytes go to one file per process, removed at exit. It lives in
// /dev/shm where there is one: on disk the writes cost twenty times the parse.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

inline std::string ScratchPath;

inline void RemoveScratch()
{
    std::remove(ScratchPath.c_str());
}

// Picks the path once, from LLVMFuzzerInitialize; `suffix` names the target.
inline void InitScratch(const std::string& suffix)
{
    std::error_code error;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path dir =
        std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory(shm, error) && access("/dev/shm", W_OK) == 0
            ? shm
            : std::filesystem::temp_directory_path();
    ScratchPath = (dir / ("velora-fuzz-" + std::to_string(getpid()) + "-" + suffix)).string();
    std::atexit(RemoveScratch);
}

// Replaces the file's content with the input; false if it cannot be written.
inline bool WriteScratch(const uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(ScratchPath.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace fuzzsupport
