// Preloaded into the program under test: a timer signal every millisecond whose handler is
// installed without SA_RESTART, so that every blocking read, write or open the program makes
// can end early with EINTR, as it can under a real caller's timers.
//
// Contract: loaded through LD_PRELOAD with KINVIEW_TIMER_REPORT naming a file. It passes
// read, write and open through to the C library and counts the calls that came back
// interrupted; when the program exits it writes "<signals> <reads> <writes> <opens>" to that
// file, so that a test can tell the faults really happened.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long> signals_delivered{0};
std::atomic<long> interrupted_reads{0};
std::atomic<long> interrupted_writes{0};
std::atomic<long> interrupted_opens{0};

void count_signal(int) {
    signals_delivered.fetch_add(1, std::memory_order_relaxed);
}

template <class Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void count_if_interrupted(ssize_t result, std::atomic<long>& counter) {
    if (result < 0 && errno == EINTR) counter.fetch_add(1, std::memory_order_relaxed);
}

__attribute__((constructor)) void start_timer() {
    struct sigaction action {};
    action.sa_handler = count_signal;
    action.sa_flags = 0;  // no SA_RESTART: interrupted calls return EINTR
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    const itimerval every_millisecond{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every_millisecond, nullptr);
}

__attribute__((destructor)) void stop_timer_and_report() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    const char* report = std::getenv("KINVIEW_TIMER_REPORT");
    if (report == nullptr) return;
    if (FILE* file = std::fopen(report, "w")) {
        std::fprintf(file, "%ld %ld %ld %ld\n", signals_delivered.load(), interrupted_reads.load(),
                     interrupted_writes.load(), interrupted_opens.load());
        std::fclose(file);
    }
}

}  // namespace

extern "C" ssize_t read(int descriptor, void* buffer, size_t size) {
    static const auto real = next_definition<ssize_t (*)(int, void*, size_t)>("read");
    const ssize_t result = real(descriptor, buffer, size);
    count_if_interrupted(result, interrupted_reads);
    return result;
}

extern "C" ssize_t write(int descriptor, const void* buffer, size_t size) {
    static const auto real = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t result = real(descriptor, buffer, size);
    count_if_interrupted(result, interrupted_writes);
    return result;
}

extern "C" int open(const char* path, int flags, ...) {
    static const auto real = next_definition<int (*)(const char*, int, ...)>("open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    const int result = real(path, flags, mode);
    count_if_interrupted(result, interrupted_opens);
    return result;
}
