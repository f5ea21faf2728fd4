// Runs one command and reports its wall time and peak memory:
//
//   bench_measure CMD [ARG ...]    prints "SECONDS MAX_RSS_KIB STATUS"
//
// The command's standard output and standard error go to /dev/null, so that
// what it prints costs what writing to a file costs and nothing more. Peak
// memory is the child's maximum resident set size as wait4 reports it.
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>

#include "silent_child.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_measure CMD [ARG ...]\n");
        return 2;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = start_silent_child(argv + 1);
    if (child < 0) {
        std::perror("bench_measure: fork");
        return 1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("bench_measure: wait4");
        return 1;
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss, code);
    return 0;
}
