// The settings of a client run, read from the command line and passed to
// the exchange.
#pragma once

struct client_settings {
    bool debug = false; // -d: hex dumps of every message sent and received
};
