// dhcp-check: grades the DHCP server on the user's port (or the port of a
// login name or a port given) against RFC 2131, rule by rule. It plays five
// clients through a fixed battery of exchanges and prints what it grades,
// one verdict per rule, plain or as TAP, then the counts; with -j it also
// writes the whole verdict as JSON.
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "battery.h"
#include "bound_ports.h"
#include "command_line.h"
#include "endpoint.h"
#include "escape.h"
#include "json_report.h"
#include "port.h"
#include "report.h"
#include "report_file.h"
#include "run_page.h"

namespace {

// Nothing can be judged: the TAP plan says so first, then the error line.
int refuse_run(const check_options& options, const std::string& reason, int status)
{
    if (options.tap)
        print_skipped_plan(reason);
    std::fflush(stdout);
    std::fprintf(stderr, "ERROR: %s\n", reason.c_str());
    return status;
}

std::string json_fault(const std::string& path, const std::string& fault)
{
    return "cannot write the JSON report to " + escape_bytes(path) + ": " + fault;
}

std::string page_fault(const std::string& path, const std::string& fault)
{
    return "cannot write the page to " + escape_bytes(path) + ": " + fault;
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
    const rule_set rules = options.rfc_only ? rule_set::rfc : rule_set::course;
    if (options.list_rules) {
        print_rule_table(list_battery_rules(rules));
        return 0;
    }

    // The server graded: at a port given, at a login name's, or at the user's.
    grading_run run;
    if (options.port) {
        run.port = *options.port;
    } else {
        // A name given that the table lacks is a refused command line.
        const bool given = options.login.has_value();
        const user_port found = given ? get_port_of(*options.login) : get_port();
        if (!found.port)
            return refuse_run(options, explain_missing_port(found), given ? 2 : 1);
        run.port = *found.port;
        run.login = found.login.name;
    }
    const unique_fd sock = open_loopback_socket();
    if (!sock)
        return refuse_run(options, std::string("cannot open a UDP socket on 127.0.0.1: ") + std::strerror(errno), 1);
    // Checked before anything is sent; written only once the run has graded.
    std::optional<report_file> json;
    if (options.json_file) {
        std::string fault;
        json = open_report_file(*options.json_file, fault);
        if (!json)
            return refuse_run(options, json_fault(*options.json_file, fault), 1);
    }
    std::optional<report_file> page;
    battery_record record;
    if (options.page_file) {
        std::string fault;
        page = open_report_file(*options.page_file, fault);
        if (!page)
            return refuse_run(options, page_fault(*options.page_file, fault), 1);
        // Both renamed over one file, the page would throw the report away.
        if (json && replace_same_file(*json, *page))
            return refuse_run(options, page_fault(*options.page_file, "-j writes the JSON report there"), 1);
    }
    // Where nothing is bound to the port, no exchange could have a reply.
    if (nothing_bound_to(run.port))
        return refuse_run(options, describe_nothing_bound(run.port), 2);

    run.program = "dhcp-check";
    run.server = "DHCP server";
    run.address = "127.0.0.1";
    run.waits = {{"reply", "replies within", options.reply_wait_ms / 1000.0},
                 {"silence", "silence", options.silence_wait_ms / 1000.0}};
    run.rfc_only = rules == rule_set::rfc;

    battery_options battery;
    battery.sock = sock.get();
    battery.port = run.port;
    battery.reply_wait_ms = options.reply_wait_ms;
    battery.silence_wait_ms = options.silence_wait_ms;
    battery.dump = options.dump;
    battery.rules = rules;
    if (page)
        battery.record = &record;
    report out;
    out.tap = options.tap;
    out.brief = options.brief;
    out.rule_set = run.rfc_only ? "RFC" : "course";

    begin_report(out, count_battery_rules(battery.rules), heading_line(run));
    run_battery(battery, out);
    assert(out.number == out.total); // every run prints every rule
    end_report(out);
    int status = report_status(out);

    if (json) {
        std::string fault;
        if (!commit_report_file(*json, json_report_text(run, out, status), fault)) {
            std::fprintf(stderr, "ERROR: %s\n", json_fault(*options.json_file, fault).c_str());
            status = 1;
        }
    }
    if (page) {
        std::string fault;
        if (!commit_report_file(*page, render_page(draw_run_page(run, out, record)), fault)) {
            std::fprintf(stderr, "ERROR: %s\n", page_fault(*options.page_file, fault).c_str());
            status = 1;
        }
    }
    return status;
}
