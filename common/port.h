// Per-user port assignment, shared by both simulators: every login name in the
// built-in login table has a UDP port of its own, 4000 plus its position.
#pragma once

#include <string>

// The current user's port as decimal text in a static buffer that every call
// overwrites and no caller releases; nullptr when the user has no login name
// or the name is not in the table.
const char* get_port();

// Why get_port gives no port, as one sentence for an error line (no
// "ERROR: " and no newline): there is no login name at this terminal, or the
// login name is not in the login table.
std::string explain_missing_port();
