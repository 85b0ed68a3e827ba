#include "get_matches/common/file_identity.hpp"

#include <unistd.h>

namespace kinview {

namespace {

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool file_version(int descriptor, struct stat& version) {
    if (::fstat(descriptor, &version) != 0) return false;
    // The seek takes the lock that a write holds from its stamp to its last byte; its answer
    // is not needed, only the offset put back when the file does not begin with data.
    if (S_ISREG(version.st_mode) && ::lseek(descriptor, 0, SEEK_DATA) != 0) {
        ::lseek(descriptor, 0, SEEK_SET);
    }
    return true;
}

bool same_file_version(const struct stat& before, const struct stat& after) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
           before.st_size == after.st_size && same_time(before.st_mtim, after.st_mtim) &&
           same_time(before.st_ctim, after.st_ctim);
}

}  // namespace kinview
