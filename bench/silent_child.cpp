/*
 * Forks a command with muted output and returns without waiting for it.
 */
#include "silent_child.h"

#include <fcntl.h>
#include <unistd.h>

pid_t start_silent_child(char* const argv[])
{
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            close(null);
        }
        execvp(argv[0], argv);
        // Skips the atexit handlers and stdio flush inherited from the parent.
        _exit(127);
    }
    return child;
}
