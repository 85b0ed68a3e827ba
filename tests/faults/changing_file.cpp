// Preloaded into the program under test: it rewrites the database in place between the
// program's reads of it, so that every read after the first meets another version of the file.
//
// Contract: loaded through LD_PRELOAD with
//   KINVIEW_CHANGING_FILE    the database's path; its content is the first version
//   KINVIEW_CHANGE_VERSIONS  the files holding the versions, separated by ':', first one first;
//                            all of one size, so that the file is rewritten in place
//   KINVIEW_CHANGE_PIECE     the most bytes one read of the database returns, so that a pass
//                            over it takes several reads
//   KINVIEW_CHANGES_AFTER_PREAD, KINVIEW_CHANGES_AFTER_READ
//                            how many of the reads that return bytes (pread: the streaming
//                            pass's; read: the whole-file read's) are followed by a rewrite
//   KINVIEW_CHANGE_REPORT    a file that receives "<rewrites> <reads>" when the program exits
// Rewrite k writes version k modulo their count and stamps it with a modification time of its
// own, so that the change shows on any file system, however coarse its clock.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Changes {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> versions;
    std::size_t piece = 0;
    long left_after_pread = 0;
    long left_after_read = 0;
    long rewrites = 0;
    long reads = 0;
};

// Made by the constructor below and kept to the end: a global record would be initialised
// after it, emptying it again. Null when the variables are not set.
Changes* changes = nullptr;

long number_from(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

__attribute__((constructor)) void load_versions() {
    const char* path = std::getenv("KINVIEW_CHANGING_FILE");
    const char* versions = std::getenv("KINVIEW_CHANGE_VERSIONS");
    if (path == nullptr || versions == nullptr) return;
    struct stat status {};
    if (::stat(path, &status) != 0) return;
    auto* loaded = new Changes;
    loaded->path = path;
    loaded->device = status.st_dev;
    loaded->inode = status.st_ino;
    std::stringstream list(versions);
    for (std::string name; std::getline(list, name, ':');) {
        std::ifstream file(name, std::ios::binary);
        loaded->versions.emplace_back(std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>());
    }
    loaded->piece = static_cast<std::size_t>(number_from("KINVIEW_CHANGE_PIECE"));
    loaded->left_after_pread = number_from("KINVIEW_CHANGES_AFTER_PREAD");
    loaded->left_after_read = number_from("KINVIEW_CHANGES_AFTER_READ");
    changes = loaded;
}

__attribute__((destructor)) void write_report() {
    const char* report = std::getenv("KINVIEW_CHANGE_REPORT");
    if (report == nullptr || changes == nullptr) return;
    if (FILE* file = std::fopen(report, "w")) {
        std::fprintf(file, "%ld %ld\n", changes->rewrites, changes->reads);
        std::fclose(file);
    }
}

bool is_database(int descriptor) {
    struct stat status {};
    return changes != nullptr && ::fstat(descriptor, &status) == 0 &&
           status.st_dev == changes->device && status.st_ino == changes->inode;
}

std::size_t capped(int descriptor, std::size_t size) {
    if (changes == nullptr || changes->piece == 0 || size <= changes->piece) return size;
    if (!is_database(descriptor)) return size;
    return changes->piece;
}

void rewrite_after(int descriptor, ssize_t got, long Changes::*left) {
    if (got <= 0 || !is_database(descriptor)) return;
    ++changes->reads;
    if (changes->*left <= 0) return;
    --(changes->*left);
    ++changes->rewrites;
    const std::string& version =
        changes->versions[static_cast<std::size_t>(changes->rewrites) % changes->versions.size()];
    const int file = ::open(changes->path.c_str(), O_WRONLY);
    if (file < 0) return;
    if (::pwrite(file, version.data(), version.size(), 0) == static_cast<ssize_t>(version.size())) {
        const struct timespec stamp[2] = {{0, UTIME_OMIT}, {1000000000 + changes->rewrites, 0}};
        ::futimens(file, stamp);
    }
    ::close(file);
}

template <class Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int descriptor, void* buffer, size_t size) {
    static const auto real = next_definition<ssize_t (*)(int, void*, size_t)>("read");
    const ssize_t got = real(descriptor, buffer, capped(descriptor, size));
    rewrite_after(descriptor, got, &Changes::left_after_read);
    return got;
}

extern "C" ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) {
    static const auto real = next_definition<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    const ssize_t got = real(descriptor, buffer, capped(descriptor, size), offset);
    rewrite_after(descriptor, got, &Changes::left_after_pread);
    return got;
}

extern "C" ssize_t pread64(int descriptor, void* buffer, size_t size, off_t offset) {
    return pread(descriptor, buffer, size, offset);
}
