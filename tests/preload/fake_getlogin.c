/* Test-only stand-in for getlogin(): loaded with LD_PRELOAD by the
 * end-to-end tests, so that the shipped programs, which ask the platform for
 * the login name at the controlling terminal, get one where no terminal is
 * attached. The name comes from FAKE_LOGIN; unset, there is no login name. */
#include <stdlib.h>
#include <unistd.h>

char *getlogin(void) { return getenv("FAKE_LOGIN"); }
