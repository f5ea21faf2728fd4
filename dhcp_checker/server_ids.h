// The server identifiers that the server's replies named during the run,
// and the one that a DHCPREQUEST naming another server carries: an
// identifier that the server used toward no client, so that the server
// cannot take the request for one meant for itself (RFC 2131 section 3.1,
// step 4).
#pragma once

#include <vector>

#include "address.h"
#include "rules.h"

struct seen_server_ids {
    std::vector<ipv4_address> ids; // each once, in the order first seen
};

// Keeps option 54 of `got` when it is a well-formed reply that carries one.
void note_server_id(seen_server_ids& seen, const received_reply& got);

// The first of `server` with its last byte plus 1, plus 2, ... (modulo 256)
// that is not 0.0.0.0 and that no reply named.
ipv4_address pick_other_server(const ipv4_address& server, const seen_server_ids& seen);
