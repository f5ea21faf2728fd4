// dns-check: grades the DNS server on the user's port against quorin, byte
// by byte. It draws a battery of queries from the mappings file the server
// loads, sends each once, and sets every reply beside the reply that quorin's
// own DNS core computes for it here, naming the first field that differs.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battery.h"
#include "bound_ports.h"
#include "command_line.h"
#include "command_processes.h"
#include "dump.h"
#include "endpoint.h"
#include "escape.h"
#include "grade.h"
#include "json_report.h"
#include "json_text.h"
#include "narration.h"
#include "one_shot_server.h"
#include "port.h"
#include "record_table.h"
#include "report.h"
#include "report_file.h"
#include "rule_list.h"
#include "run_page.h"

namespace {

// A one-shot server has this long to bind its port, and this long to end
// after its answer.
constexpr double LISTEN_SECONDS = 5;
constexpr double END_SECONDS = 2;

constexpr int STATUS_REFUSED = 2;

// Nothing can be graded: the TAP plan says so first, then the error line.
int refuse_run(const dns_check_options& options, const std::string& reason)
{
    if (options.tap)
        print_skipped_plan(reason, true);
    std::fflush(stdout);
    std::fprintf(stderr, "ERROR: %s\n", reason.c_str());
    return STATUS_REFUSED;
}

std::string json_fault(const std::string& path, const std::string& fault)
{
    return "cannot write the JSON report to " + escape_bytes(path) + ": " + fault;
}

std::string page_fault(const std::string& path, const std::string& fault)
{
    return "cannot write the page to " + escape_bytes(path) + ": " + fault;
}

// The one-shot server's command as a JSON array of its words; null where
// the server stays up.
std::string json_command(const std::vector<std::string>& command)
{
    if (command.empty())
        return "null";
    std::string text = "[";
    for (std::size_t i = 0; i < command.size(); ++i)
        text += (i ? ", " : "") + json_string(command[i]);
    return text + "]";
}

// The port graded, and whose it is: -p, -u, or the user's own.
user_port find_graded_port(const dns_check_options& options)
{
    if (options.port)
        return user_port{{}, options.port};
    if (options.login)
        return get_port_of(*options.login);
    return get_port();
}

void dump_query(const battery_query& query, const received_reply& reply, const server_output& output, bool one_shot)
{
    dump_message(stderr, query.label + ": query", query.datagram);
    if (query.reference.silent)
        std::fprintf(stderr, "%s: reference: no reply\n\n", query.label.c_str());
    const std::size_t count = query.reference.replies.size();
    for (std::size_t i = 0; i < count; ++i)
        dump_message(stderr,
                     query.label + ": reference reply" +
                         (count > 1 ? " " + std::to_string(i + 1) + " of " + std::to_string(count) : ""),
                     query.reference.replies[i]);
    if (reply.arrived)
        dump_marked_reply(stderr,
                          query.label + ": reply from " + reply.sender_address + " port " +
                              std::to_string(reply.sender_port),
                          reply.bytes, closest_reference(query, reply.bytes));
    else
        std::fprintf(stderr, "%s: no reply\n\n", query.label.c_str());
    if (one_shot)
        dump_server_output(stderr, output);
}

// Where the command bound in place of the port, and why, where that can be
// told: a program that follows the port rule takes the terminal's login
// before LOGNAME and before PORT (quorin does), or LOGNAME before PORT.
std::string describe_bound_elsewhere(const dns_check_options& options, std::uint16_t port,
                                     const listen_outcome& outcome)
{
    const std::string who = escape_value(options.command.front());
    const std::string wanted = std::to_string(port);
    const bound_socket& where = outcome.where;
    if (where.port == port)
        return who + " bound port " + wanted + " on " + where.address + (outcome.v6only ? " for IPv6 only" : "") +
               ", where queries to 127.0.0.1 do not reach it";
    const std::string line = who + " bound port " + std::to_string(where.port) + ", not port " + wanted;
    const login_name login = get_login_name();
    if (login.source == login_source::terminal && get_port_of(login.name).port == where.port)
        return line + ": it took the terminal's login " + printable_login(login.name) +
               (options.login ? " before LOGNAME=" + printable_login(*options.login) : " before PORT=" + wanted);
    if (login.source == login_source::environment && !options.login &&
        get_port_of(login.name).port == where.port)
        return line + ": it took LOGNAME=" + printable_login(login.name) + " before PORT=" + wanted;
    return line + " (given to it as PORT=" + wanted + ")";
}

// A one-shot server started for one query: listening, or why it cannot be
// asked.
struct one_shot_start {
    std::optional<running_server> server;
    std::string fault; // empty when it listens
    // The fault is the command's own, or the port's (it cannot start, it
    // binds elsewhere, the port is taken): the same at every query.
    bool command_fault = false;
};

one_shot_start start_one_shot(const dns_check_options& options, std::uint16_t port)
{
    one_shot_start started;
    const one_shot_command command{options.command, options.login, port, options.dump > 0};
    started.server = start_server(command, started.fault);
    if (!started.server) {
        started.command_fault = true;
        return started;
    }
    const listen_outcome outcome = wait_until_bound(*started.server, port, LISTEN_SECONDS);
    if (outcome.state == listening::bound)
        return started;
    if (outcome.state == listening::elsewhere) {
        started.fault = describe_bound_elsewhere(options, port, outcome);
        started.command_fault = true;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "the server did not listen within %g s", LISTEN_SECONDS);
        started.fault = text;
    }
    finish_server(*started.server, 0);
    const server_output output = take_server_output(*started.server);
    if (options.dump)
        dump_server_output(stderr, output);
    started.server.reset();
    return started;
}

// One query to a server that stays up, or to the one-shot server started
// for it; gives the verdict, with what was sent and what came.
asked_query ask_one(const dns_check_options& options, std::uint16_t port, const battery_query& query,
                    one_shot_start started)
{
    asked_query asked;
    asked.query = &query;
    const bool one_shot = !options.command.empty();
    std::optional<running_server>& server = started.server;
    if (one_shot && !server) {
        asked.judged = fail_query(query, started.fault);
        return asked;
    }

    received_reply& reply = asked.reply;
    const unique_fd sock = open_loopback_socket();
    if (!sock || !send_to_loopback(sock.get(), port, query.datagram)) {
        const std::string why = std::string("cannot send the query: ") + std::strerror(errno);
        if (server)
            finish_server(*server, 0);
        asked.judged = fail_query(query, why);
        return asked;
    }
    asked.sent = true;
    reply = wait_for_reply(sock.get(), options.wait_seconds,
                           [&server]() { return server && server_ended(*server); });
    server_output output;
    if (server) {
        finish_server(*server, END_SECONDS);
        output = take_server_output(*server);
    }
    graded_reply graded = grade_reply(query, reply, port, options.wait_seconds);
    asked.judged = std::move(graded.judged);
    asked.found = std::move(graded.found);
    // -d shows the queries that failed, -d -d every query.
    if (options.dump >= 2 || (options.dump == 1 && asked.judged.result == outcome::fail))
        dump_query(query, reply, output, one_shot);
    return asked;
}

// The command runs in this folder, where quorin (and a server written to
// the same contract) loads mappings.bin, whatever MAPPINGS names: one line
// before grading where the two are not one file.
void warn_other_mappings(const std::string& mappings)
{
    struct stat named{};
    struct stat here{};
    const bool here_found = stat("mappings.bin", &here) == 0;
    if (here_found && stat(mappings.c_str(), &named) == 0 && named.st_dev == here.st_dev &&
        named.st_ino == here.st_ino)
        return;
    std::fprintf(stderr, "WARNING: grading against %s, but the command runs in this folder, where quorin %s\n",
                 escape_bytes(mappings).c_str(),
                 here_found ? "would load mappings.bin, another file" : "would find no mappings.bin");
}

} // namespace

int main(int argc, char** argv)
{
    dns_check_options options;
    if (!get_dns_check_args(argc, argv, options)) {
        dns_check_usage(stderr);
        return STATUS_REFUSED;
    }
    if (options.help) {
        dns_check_usage(stdout);
        return 0;
    }
    if (options.list)
        return print_rule_list(stdout, options.mappings, options.count);

    const user_port port = find_graded_port(options);
    if (!port.port)
        return refuse_run(options, explain_missing_port(port));

    // Checked before anything is sent; written only once the run has graded.
    std::optional<report_file> json;
    if (options.json_path) {
        std::string fault;
        json = open_report_file(*options.json_path, fault);
        if (!json)
            return refuse_run(options, json_fault(*options.json_path, fault));
    }
    std::optional<report_file> page;
    if (options.page_path) {
        std::string fault;
        page = open_report_file(*options.page_path, fault);
        if (!page)
            return refuse_run(options, page_fault(*options.page_path, fault));
        // Both renamed over one file, the page would throw the report away.
        if (json && replace_same_file(*json, *page))
            return refuse_run(options, page_fault(*options.page_path, "-j writes the JSON report there"));
    }

    // The loader says in one line why a file is refused.
    const auto records = build_lookup_table(options.mappings.c_str(), narration{stderr});
    if (!records) {
        if (options.tap)
            print_skipped_plan("the mappings file cannot be loaded", true);
        return STATUS_REFUSED;
    }
    const std::vector<battery_query> battery = build_battery(*records, options.count);
    if (battery.empty())
        return refuse_run(options, escape_bytes(options.mappings) + " holds no records, so there is nothing to ask");

    // Before the first line: a run that cannot ask at all says so alone.
    const bool one_shot = !options.command.empty();
    one_shot_start first;
    if (one_shot) {
        // What the command leaves behind (setsid included) comes back here
        // to be ended; without it, ended with the command's group only.
        become_subreaper();
        warn_other_mappings(options.mappings);
        first = start_one_shot(options, *port.port);
        if (first.command_fault)
            return refuse_run(options, first.fault);
    } else if (nothing_bound_to(*port.port)) {
        return refuse_run(options, describe_nothing_bound(*port.port, ", or name a one-shot server after --"));
    }

    const std::size_t record_count = records->entries.size();
    grading_run run;
    run.program = "dns-check";
    run.server = "DNS server";
    run.address = "127.0.0.1";
    run.port = *port.port;
    if (!options.port)
        run.login = port.login.name;
    run.waits = {{"reply", "", options.wait_seconds}};
    run.rule_sets = false;
    run.heading_end = " against " + escape_bytes(options.mappings) + " (" + std::to_string(record_count) +
                      (record_count == 1 ? " record), " : " records), ") + std::to_string(battery.size()) +
                      (battery.size() == 1 ? " query" : " queries");
    run.facts = {{"mappings", json_string(options.mappings)},
                 {"records", json_number(record_count)},
                 {"command", json_command(options.command)}};

    report out;
    out.tap = options.tap;
    out.brief = options.quiet;
    out.counted = "queries";
    out.counted_one = "query";
    out.pass_fail_only = true;
    begin_report(out, battery.size(), heading_line(run));
    std::vector<asked_query> asked; // for the page: kept only where one is written
    for (std::size_t i = 0; i < battery.size(); ++i) {
        one_shot_start started = i == 0      ? std::move(first)
                                 : one_shot ? start_one_shot(options, *port.port)
                                            : one_shot_start{};
        asked_query one = ask_one(options, *port.port, battery[i], std::move(started));
        record_verdict(out, one.judged);
        if (page)
            asked.push_back(std::move(one));
    }
    end_report(out);
    int status = report_status(out);

    // Each file is written whatever became of the other.
    if (json) {
        std::string fault;
        if (!commit_report_file(*json, json_report_text(run, out, status), fault)) {
            std::fprintf(stderr, "ERROR: %s\n", json_fault(*options.json_path, fault).c_str());
            status = STATUS_REFUSED;
        }
    }
    if (page) {
        std::string fault;
        if (!commit_report_file(*page, render_page(draw_run_page(run, out, options.command, asked)), fault)) {
            std::fprintf(stderr, "ERROR: %s\n", page_fault(*options.page_path, fault).c_str());
            status = STATUS_REFUSED;
        }
    }
    return status;
}
