// A scratch folder per test, removed afterwards, for databases written as files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kinview::testing_files {

// Ties a uniquely named temporary directory to the object's lifetime, so paths returned by write
// work only while it exists.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kinview-test-XXXXXX").string();
        // mkdtemp fills in the X's in place, hence the mutable string.
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }

    std::string write(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = path / name;
        // The temporary stream closes at the semicolon, flushing content before the path is
        // returned; an existing file is overwritten.
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
};

}  // namespace kinview::testing_files
