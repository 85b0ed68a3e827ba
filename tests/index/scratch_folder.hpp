// A scratch folder per test, removed afterwards, for databases and result files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kinview::index_testing {

// Owns one temporary folder for the lifetime of a test: the constructor creates it, `file` and
// `write` give paths inside it, and the destructor deletes it with its contents.
struct ScratchFolder {
    std::filesystem::path path;

    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kinview-index-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }

    std::string file(const std::string& name) const { return (path / name).string(); }

    std::string write(const std::string& name, const std::string& content) const {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace kinview::index_testing
