/*
 * Makes and removes a temporary folder for a test, and writes and reads whole files byte for byte.
 */
#include "faults/scratch.hpp"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kinview::faults {

ScratchFolder::ScratchFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "kinview_faults_XXXXXX").string();
    // mkdtemp replaces the X characters inside the buffer, so `path` can be taken from `name` only
    // after the call.
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = name;
}

ScratchFolder::~ScratchFolder() {
    // With an error code to fill, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kinview::faults
