// Layer threads that end while the process exits, for ThreadSanitizer.
//
// Run with a count, the program runs itself that many times as a child
// process, and fails when a child does not end with
// status 0 (a child built with ThreadSanitizer that saw a data race ends with
// status 66). Each child starts threads through the layer and returns from
// main while they end: one thread it waits for and closes, as a caller
// joining its worker does (the thread still drops its own reference to its
// handle after it has signalled its end), and threads whose handles it
// closes at once, which sleep on the layer's clock and end after main has
// returned, while the process's static objects are destroyed.
//
//   layer_threads_exit RUNS
#include "platform/windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* kChild = "child";

unsigned ReturnAtOnce(void*)
{
    return 0;
}

DWORD SleepBriefly(LPVOID parameter)
{
    Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter)));
    return 0;
}

int Child()
{
    // Long enough to end after main has returned.
    for (uintptr_t ms = 20; ms <= 80; ms += 20) {
        HANDLE thread = CreateThread(nullptr, 0, SleepBriefly, reinterpret_cast<LPVOID>(ms), 0, nullptr);
        if (thread == nullptr) {
            std::fprintf(stderr, "CreateThread failed\n");
            return 1;
        }
        CloseHandle(thread);
    }
    HANDLE joined = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr));
    if (joined == nullptr || WaitForSingleObject(joined, INFINITE) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "_beginthreadex or WaitForSingleObject failed\n");
        return 1;
    }
    CloseHandle(joined);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kChild) == 0) {
        return Child();
    }
    const int runs = argc == 2 ? std::atoi(argv[1]) : 0;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: %s RUNS\n", argv[0]);
        return 2;
    }
    // A few children at a time: most of a child's time is the sanitizer's
    // wait at exit for the threads still running.
    constexpr int kTogether = 8;
    int failed = 0;
    for (int first = 0; first < runs; first += kTogether) {
        const int count = std::min(kTogether, runs - first);
        for (int i = 0; i < count; ++i) {
            char* childArgv[] = {argv[0], const_cast<char*>(kChild), nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, childArgv, environ) != 0) {
                std::perror("posix_spawn");
                return 1;
            }
        }
        for (int i = 0; i < count; ++i) {
            int status = 0;
            if (wait(&status) < 0) {
                std::perror("wait");
                return 1;
            }
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                ++failed;
            }
        }
    }
    if (failed > 0) {
        std::fprintf(stderr, "%d of %d runs failed\n", failed, runs);
        return 1;
    }
    std::printf("%d runs ended cleanly\n", runs);
    return 0;
}
