// quorin, a reference DNS server simulator: loads the record table, takes one
// query (from 127.0.0.1 at the user's port, or built from the command line),
// answers it with a narration of every step, and ends.
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "byte_block.h"
#include "byte_reader.h"
#include "command_line.h"
#include "domain.h"
#include "dummy_choice.h"
#include "endpoint.h"
#include "lookup.h"
#include "port.h"
#include "query_check.h"
#include "record_table.h"
#include "response.h"

namespace {

constexpr const char* MAPPINGS_FILE = "mappings.bin";
constexpr const char* SERVER_ADDRESS = "127.0.0.1";

// Says, in one line, why the server socket could not be set up. `error` is
// the errno of the socket call that failed, if one did.
void report_setup_failure(const user_port& port, int error)
{
    if (port.port) {
        std::fprintf(stderr, "ERROR: cannot listen on %s port %u: %s\n", SERVER_ADDRESS, unsigned{*port.port},
                     std::strerror(error));
        return;
    }
    std::fprintf(stderr, "ERROR: %s\n", explain_missing_port(port).c_str());
}

// Server mode: one datagram in, checked, answered, on the user's port.
int serve_one_query(const record_table& records, std::int64_t timeout, const user_port& port,
                    const narration& settings)
{
    const unique_fd sock = setup_socket(SERVER_ADDRESS, port, static_cast<unsigned>(timeout), settings);
    if (!sock) {
        report_setup_failure(port, errno);
        return 1;
    }
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    const auto buffer = get_request(sock.get(), peer, peer_length, settings);
    if (!buffer)
        return 1;

    const checked_question question = read_checked_question(*buffer);
    if (settings.debug)
        std::fprintf(stderr, "Looking up domain %s\n", escape_bytes(question.domain).c_str());
    const lookup_result result = lookup(
        records, terminated_name(std::span<const std::uint8_t>(*buffer).subspan(HEADER_LENGTH)), question.type, true);
    const std::size_t length =
        build_response(*buffer, question.end, question.type, result, settings, choose_dummy_entry());
    send_response(sock.get(), std::span<const std::uint8_t>(*buffer).first(length), peer, peer_length, settings);
    return 0;
}

// No-server mode: the query is built from DOMAIN, TYPE and the XID, and the
// response is printed instead of sent.
// `early` holds what the loader's pass found for the same name and type.
int answer_fake_query(const record_table& records, const early_matches& early, const char* domain,
                      std::int32_t type, std::uint16_t xid, const narration& settings)
{
    const std::vector<std::uint8_t> converted = convert_domain(domain, settings);
    const auto name = terminated_name(converted);

    //   [header: xid, flags RD, qdcount 1][name][QTYPE][QCLASS]
    // A name too long for the buffer is cut so that the question ends at its
    // last byte.
    message_buffer buffer{};
    write_header(buffer, dns_header{xid, FLAG_RD, 1, 0, 0, 0});
    const std::size_t name_length =
        std::min(name.size(), BUFFER_LENGTH - HEADER_LENGTH - QUESTION_FIELDS_LENGTH);
    byte_writer writer{buffer, HEADER_LENGTH};
    const bool written = write_bytes(writer, name.first(name_length)) &&
                         write_u16_be(writer, static_cast<std::uint16_t>(type)) && write_u16_be(writer, CLASS_IN);
    assert(written);
    const std::size_t question_end = writer.position;

    std::fprintf(stderr, "Using fake packet:\n");
    print_byte_block(stderr, std::span(buffer).first(question_end));
    std::fprintf(stderr, "\n");

    if (settings.debug)
        std::fprintf(stderr, "Looking up domain %s\n", escape_bytes(domain).c_str());
    assert(std::ranges::equal(name, early.query) && type == early.type);
    const lookup_result result = lookup_early(records, early);
    const std::size_t length =
        build_response(buffer, question_end, static_cast<std::uint16_t>(type), result, settings, choose_dummy_entry());

    std::fprintf(stderr, "Response as byte block (%zd bytes):\n", static_cast<ssize_t>(length));
    print_byte_block(stderr, std::span(buffer).first(length));
    std::fprintf(stderr, "\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::int64_t timeout = 2;
    const char* domain = nullptr;
    std::int32_t type = -1;
    std::uint16_t xid = 0;
    // quorin narrates on standard error; -d and -t add to what it tells, and
    // a query from the command line has each answer record described.
    narration settings{stderr};
    // quorin tells what it does in many small pieces (a hex row is some
    // twenty): standard error, unbuffered by default, would make each one a
    // write of its own. Buffered by the line, each line is still written as
    // it ends, before any wait.
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    if (!get_args(argc, argv, settings, timeout, domain, type, xid)) {
        usage();
        return 1;
    }
    settings.no_server = domain != nullptr;

    // A query from the command line is known before the table loads: the
    // loader's pass, which checks every record, compares each with it too,
    // and the lookup makes no pass of its own over the same name. The name
    // is converted here without a word; the conversion is told where the
    // query is built.
    std::vector<std::uint8_t> early_name;
    early_matches early;
    if (domain) {
        early_name = convert_domain(domain);
        early.query = terminated_name(early_name);
        early.type = static_cast<std::uint16_t>(type);
    }
    auto records = build_lookup_table(MAPPINGS_FILE, settings, domain ? &early : nullptr);
    if (!records) {
        std::fprintf(stderr, "Failed to find lookup table mappings.bin\n");
        return 1;
    }

    const int status =
        domain ? answer_fake_query(*records, early, domain, type, xid, settings)
               : serve_one_query(*records, timeout, get_port(), settings);
    return status;
}
