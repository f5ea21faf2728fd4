// dns-check: grades the DNS server on the user's port against quorin, byte
// by byte. It draws a battery of queries from the mappings file the server
// loads, sends each once, and sets every reply beside the reply that quorin's
// own DNS core computes for it here, naming the first field that differs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battery.h"
#include "command_line.h"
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

// What the one-shot server wrote, its first KEPT_OUTPUT_BYTES, once it has
// ended; the file it was kept in is closed.
server_output take_kept_output(running_server& server)
{
    server_output output = read_server_output(server.output);
    if (server.output)
        std::fclose(server.output);
    server.output = nullptr;
    return output;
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

// One query to a server that stays up, or to a one-shot server started for
// it; gives the verdict.
verdict ask_one(const dns_check_options& options, std::uint16_t port, const battery_query& query)
{
    const bool one_shot = !options.command.empty();
    std::optional<running_server> server;
    if (one_shot) {
        one_shot_command command{options.command, options.login, options.dump > 0};
        std::string fault;
        server = start_server(command, fault);
        if (!server)
            return fail_query(query, fault);
        if (!wait_until_bound(*server, port, LISTEN_SECONDS)) {
            finish_server(*server, 0);
            const server_output output = take_kept_output(*server);
            if (options.dump)
                dump_server_output(stderr, output);
            char text[64];
            std::snprintf(text, sizeof text, "the server did not listen within %g s", LISTEN_SECONDS);
            return fail_query(query, text);
        }
    }

    received_reply reply;
    const unique_fd sock = open_loopback_socket();
    if (!sock || !send_to_loopback(sock.get(), port, query.datagram)) {
        const std::string why = std::string("cannot send the query: ") + std::strerror(errno);
        if (server)
            finish_server(*server, 0);
        return fail_query(query, why);
    }
    reply = wait_for_reply(sock.get(), options.wait_seconds,
                           [&server]() { return server && server_ended(*server); });
    server_output output;
    if (server) {
        finish_server(*server, END_SECONDS);
        output = take_kept_output(*server);
    }
    verdict judged = grade_reply(query, reply, port, options.wait_seconds);
    // -d shows the queries that failed, -d -d every query.
    if (options.dump >= 2 || (options.dump == 1 && judged.result == outcome::fail))
        dump_query(query, reply, output, one_shot);
    return judged;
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
    std::unique_ptr<report_file> json;
    if (options.json_path) {
        std::string fault;
        json = open_report_file(*options.json_path, fault);
        if (!json)
            return refuse_run(options, json_fault(*options.json_path, fault));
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
    for (const battery_query& query : battery)
        record_verdict(out, ask_one(options, *port.port, query));
    end_report(out);
    const int status = report_status(out);

    if (json) {
        std::string fault;
        if (!commit_report_file(*json, json_report_text(run, out, status), fault)) {
            std::fprintf(stderr, "ERROR: %s\n", json_fault(*options.json_path, fault).c_str());
            return STATUS_REFUSED;
        }
    }
    return status;
}
