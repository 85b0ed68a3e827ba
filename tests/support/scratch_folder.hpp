// A fresh folder under the system's temporary directory for one test's files; it is removed
// with everything in it when the record goes out of scope. Shared by every test suite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kinview::test_support {

struct ScratchFolder {
    std::filesystem::path path;

    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The full path of the file `name` in the folder.
    std::string file(std::string_view name) const;

    // Writes `content` to the file `name` in the folder and returns its full path.
    std::string write(std::string_view name, std::string_view content) const;
};

void write_file(const std::filesystem::path& path, std::string_view content);
// Writes `head`, then `piece` `repeats` times, then `tail`, without holding the file in memory.
void write_large_file(const std::filesystem::path& path, std::string_view head,
                      std::string_view piece, std::uintmax_t repeats, std::string_view tail);
std::string read_file(const std::filesystem::path& path);

}  // namespace kinview::test_support
