// Whether a file stayed one version while it was read.
//
// Contract: a reader takes file_version before it reads and compares it with a fresh fstat
// after; same_file_version holds when the two agree on the device and inode (the file), the
// size, and the modification and change times to the nanosecond. Every write stamps the
// file's times when it begins, and once a stat has seen them the next write takes a
// fine-grained time (Linux 6.13 and later), so a write that begins between the two shows even
// within a clock tick. A write already under way when file_version is taken carries its stamp
// in it and would go unseen; file_version waits for such a write to end before it returns,
// where the file system lets a seek for data wait for writers (ext4 and tmpfs do). Only
// regular files have versions: a pipe's or a device's times move as it is read, and it cannot
// be read again anyway.
#pragma once

#include <sys/stat.h>

namespace kinview {

// fstat of an open regular file, once any write under way has ended; the descriptor's offset
// is left at the file's start. False (errno set) when fstat fails.
bool file_version(int descriptor, struct stat& version);

bool same_file_version(const struct stat& before, const struct stat& after);

}  // namespace kinview
