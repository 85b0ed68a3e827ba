/*
 * Makes a uniquely named folder under the system's temporary directory, writes test files into it
 * and deletes it with the object.
 */
#include "scratch_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kinview_test {

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kinview-lib-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path = pattern;
}

ScratchFolder::~ScratchFolder() {
    // Destructors are `noexcept` by default, so an exception from the throwing overload would end
    // the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string ScratchFolder::write(std::string_view name, std::string_view content) const {
    const std::filesystem::path file = path / std::string{name};
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing here makes a failed write surface before the path is handed out.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    return file.string();
}

}  // namespace kinview_test
