// The few system calls the core makes, each written once: open and write repeat what a
// signal interrupted, and a descriptor is closed on every way out. Callers keep their own
// reaction to a failure (a failure report, a diagnostic, or silence).
#pragma once

#include <sys/types.h>

#include <string_view>

namespace kinview {

// An open descriptor, closed when the holder goes away (-1 holds none).
struct FileDescriptor {
    int number = -1;

    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : number(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    // Closes now. Linux releases the descriptor even when close reports an error, so it is
    // never retried.
    void close();
};

// open(2) with O_CLOEXEC added, repeated while a signal interrupts it. -1 and errno on failure.
int open_file(const char* path, int flags, mode_t mode = 0);

// What write_all achieved: every byte, an error number, or a write that accepted no bytes.
struct WriteOutcome {
    bool complete = true;
    int error_number = 0;  // 0 when incomplete because the system accepted no bytes
};

// Hands over every byte, resuming after partial writes and repeating interrupted ones.
WriteOutcome write_all(int descriptor, std::string_view bytes);

}  // namespace kinview
