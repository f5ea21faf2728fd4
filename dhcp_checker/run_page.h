// The page of a run (-H FILE): each exchange a section of the byte-map page,
// its verdict lines as the run printed them, the message sent beside each
// datagram that came for it, and a FAIL or WARN line linked to the field its
// rule judges (a fixed field, or the option).
#pragma once

#include <optional>
#include <string>

#include "battery.h"
#include "page.h"
#include "report.h"

// The field of `reply` that the verdict's rule judges, by its name on the
// page: "yiaddr", "option 53 (DHCP message type) value"; none for a rule of
// no one field (well-formed, a silence, the client's own check), or where
// the reply lacks the field (an option that is absent).
std::optional<std::string> find_judged_field(const verdict& judged, const map_message& reply);

// The whole page: titled by the run's first line, the count line under it,
// then a section per exchange in the order of the lines (the rules of
// silence last, as the run prints them), then the datagrams of no exchange.
map_page draw_run_page(const grading_run& run, const report& out, const battery_record& record);
