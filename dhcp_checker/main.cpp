// dhcp-check: grades the DHCP server on the user's port against RFC 2131,
// rule by rule. It plays five clients through a fixed battery of exchanges
// and prints one verdict per rule, plain or as TAP, then the counts.
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "battery.h"
#include "command_line.h"
#include "endpoint.h"
#include "port.h"
#include "report.h"

namespace {

// Nothing can be judged: the TAP plan says so first, then the error line.
int refuse_run(const check_options& options, const std::string& reason)
{
    if (options.tap)
        print_skipped_plan(reason);
    std::fflush(stdout);
    std::fprintf(stderr, "ERROR: %s\n", reason.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    check_options options;
    if (!get_check_args(argc, argv, options)) {
        check_usage(stderr);
        return 2;
    }
    if (options.help) {
        check_usage(stdout);
        return 0;
    }

    const user_port port = get_port();
    if (!port.port)
        return refuse_run(options, explain_missing_port(port));
    const unique_fd sock = open_check_socket();
    if (!sock)
        return refuse_run(options, std::string("cannot open a UDP socket on 127.0.0.1: ") + std::strerror(errno));

    battery_context ctx;
    ctx.sock = sock.get();
    ctx.port = *port.port;
    ctx.wait_seconds = options.wait_seconds;
    ctx.dump = options.dump;
    ctx.rules = options.rfc_only ? rule_set::rfc : rule_set::course;
    report out;
    out.tap = options.tap;
    out.rules = ctx.rules;
    ctx.out = &out;

    begin_report(out, count_battery_rules(ctx.rules));
    run_battery(ctx);
    assert(out.number == out.total); // every run prints every rule
    end_report(out);
    return report_status(out);
}
