/*
 * Creates a uniquely named folder, writes and reads test files, and deletes the folder with its
 * contents at the end. A ScratchFolder owns its folder from constructor to destructor and passes
 * its writes on to write_file, while the free functions work on whatever path they are given. Both
 * writers truncate and flush before returning, so a failed open or write ends in an exception.
 */
#include "support/scratch_folder.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace kinview::test_support {

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kinview-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable text, which then holds the path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ignored);
}

std::string ScratchFolder::file(std::string_view name) const {
    return (path / std::string{name}).string();
}

std::string ScratchFolder::write(std::string_view name, std::string_view content) const {
    const std::filesystem::path file = path / std::string{name};
    write_file(file, content);
    return file.string();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void write_large_file(const std::filesystem::path& path, std::string_view head,
                      std::string_view piece, std::uintmax_t repeats, std::string_view tail) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    // Pieces are written a megabyte at a time.
    std::string block;
    // A one-byte piece gives 1048576 repeats per block, a piece over a megabyte gives 1; the inner
    // max avoids dividing by zero for an empty piece.
    const std::uintmax_t per_block =
        std::max<std::uintmax_t>(1, (1 << 20) / std::max<std::size_t>(1, piece.size()));
    for (std::uintmax_t i = 0; i < per_block; ++i) {
        block += piece;
    }
    for (std::uintmax_t left = repeats; left > 0;) {
        const std::uintmax_t now = std::min(left, per_block);
        out.write(block.data(), static_cast<std::streamsize>(now * piece.size()));
        left -= now;
    }
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty text, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kinview::test_support
