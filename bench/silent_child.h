// Starting a command for a benchmark, its output thrown away.
#pragma once

#include <sys/types.h>

// Forks and runs argv[0] (searched in PATH when it has no slash) with the
// arguments of the null-ended `argv`, its standard output and standard error
// on /dev/null, so that what it prints costs what writing to a file costs.
// The child's pid, or -1 when fork fails; a child that cannot run the
// command ends with status 127.
pid_t start_silent_child(char* const argv[]);
