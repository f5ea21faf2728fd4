// The page of a run (-H FILE): each query a section of the byte-map page,
// its verdict line as the run printed it, the reference reply and the reply
// received side by side, then the query sent, the received bytes that differ
// from the reference marked, and a FAIL line that names a field linked to
// that field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "battery.h"
#include "compare.h"
#include "endpoint.h"
#include "page.h"
#include "report.h"

// One query of a run, as it went.
struct asked_query {
    const battery_query* query = nullptr;
    bool sent = false;    // the datagram went out (a server that never started was not asked)
    received_reply reply; // what came back first, if anything
    verdict judged;
    std::optional<difference> found; // the difference of the bytes its FAIL names, if that failed it
};

// The section of one query. Its messages, in order: the reference reply
// (where one is due; of several, the one closest to the reply), the reply
// received (where one came), the query sent.
map_section draw_query(const asked_query& asked);

// The whole page: titled by the run's first line (and the one-shot server's
// command, where one was started for each query), the count line under it,
// then a section per query.
map_page draw_run_page(const grading_run& run, const report& out, const std::vector<std::string>& command,
                       const std::vector<asked_query>& queries);
