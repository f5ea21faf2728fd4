// The query checks of server mode: what a datagram must be for the simulator
// to answer it rather than send the 12-byte error reply.
#include "query_check.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "byte_reader.h"
#include "domain.h"

namespace {

// A query asks for recursion and nothing else: QR 0 (query), Opcode 0
// (standard query), AA, TC, RA, Z and RCODE all clear (RFC 1035 section 4.1.1).
constexpr std::uint16_t QUERY_FLAGS = FLAG_RD;
// QTYPE and QCLASS must end within the buffer, so QTYPE may begin at this
// offset at the latest.
constexpr std::size_t LAST_FIELDS_OFFSET = BUFFER_LENGTH - QUESTION_FIELDS_LENGTH;
// The error reply: QR, RD, RA and RCODE 1, format error.
constexpr std::uint16_t ERROR_FLAGS = 0x8181;

void tell(const narration& out, const char* line)
{
    if (out.stream)
        std::fprintf(out.stream, "%s", line);
}

} // namespace

bool valid_header(const message_buffer& buffer, const narration& out)
{
    const dns_header header = read_header(buffer);
    bool valid = true;
    // Each check is made and reported whatever the others found.
    if (header.flags != QUERY_FLAGS) {
        tell(out, "ERROR: flags must set only the query bit\n");
        valid = false;
    }
    if (header.ancount != 0 || header.nscount != 0 || header.arcount != 0) {
        tell(out, "ERROR: only qdcount can be non-zero\n");
        valid = false;
    }
    if (header.qdcount != 1) {
        tell(out, "ERROR: header must have qdcount of 1\n");
        valid = false;
    }
    return valid;
}

bool valid_query(const message_buffer& buffer, const narration& out)
{
    if (tracing(out))
        std::fprintf(out.stream, "Validating received buffer\n");
    if (!valid_header(buffer, out))
        return false;

    // The question name (RFC 1035 section 4.1.2) runs from the end of the
    // header to the end of the buffer at the most.
    const std::span<const std::uint8_t> question = std::span<const std::uint8_t>(buffer).subspan(HEADER_LENGTH);
    if (std::find(question.begin(), question.end(), 0) == question.end()) {
        tell(out, "ERROR: question field is not null-terminated\n");
        return false;
    }

    if (tracing(out))
        std::fprintf(out.stream, "Rebuilding domain name from binary format\n");
    std::optional<std::size_t> fields;
    const std::optional<std::string> name = rebuild_domain(question, &fields);
    if (!name) {
        // A label length carried the walk past the zero byte and out of the
        // buffer.
        tell(out, "ERROR: question field labels run past the end of the message\n");
        return false;
    }
    if (!fields) {
        // A byte of 64 or more in the place of a label length: a compression
        // pointer (top bits 11, RFC 1035 section 4.1.4) or a label type that
        // RFC 1035 does not define (01, 10). A question is written whole.
        tell(out, "ERROR: question field holds a compression pointer or an unknown label type\n");
        return false;
    }

    const std::size_t fields_offset = HEADER_LENGTH + *fields;
    if (fields_offset > LAST_FIELDS_OFFSET) {
        tell(out, "ERROR: question field is too long\n");
        return false;
    }

    // RFC 1035 section 2.3.4: a name takes at most 255 bytes, terminator
    // included; a longer one would be echoed into a response that no DNS
    // tool reads.
    if (*fields > MAX_NAME_LENGTH) {
        tell(out, "ERROR: question name is longer than 255 bytes\n");
        return false;
    }

    byte_reader reader{buffer, fields_offset};
    std::uint16_t type = 0;
    std::uint16_t rclass = 0;
    const bool whole = read_u16_be(reader, type) && read_u16_be(reader, rclass);
    assert(whole);
    const char* type_text = qtype(type);
    const char* class_text = qclass(rclass);
    if (std::string_view(type_text) == "UNKNOWN" || std::string_view(class_text) == "UNKNOWN") {
        tell(out, "ERROR: class or type is unsupported\n");
        return false;
    }

    // The name came from the sender: its bytes are shown escaped.
    if (out.stream)
        std::fprintf(out.stream, "Question: %s %s %s\n", escape_bytes(*name).c_str(), type_text, class_text);
    return true;
}

std::array<std::uint8_t, HEADER_LENGTH> build_error_reply(std::array<std::uint8_t, 2> xid)
{
    std::array<std::uint8_t, HEADER_LENGTH> reply{};
    byte_writer writer{reply};
    const bool whole = write_bytes(writer, xid) && write_u16_be(writer, ERROR_FLAGS);
    assert(whole);
    // qdcount, ancount, nscount and arcount stay 0.
    return reply;
}

checked_question read_checked_question(const message_buffer& buffer)
{
    // The checks have made sure that the name ends inside the buffer with
    // room behind it for QTYPE and QCLASS.
    const auto question = std::span<const std::uint8_t>(buffer).subspan(HEADER_LENGTH);
    std::optional<std::size_t> fields;
    auto domain = rebuild_domain(question, &fields);
    assert(domain && fields);
    checked_question checked;
    checked.domain = std::move(*domain);
    byte_reader reader{question, *fields};
    const bool has_type = read_u16_be(reader, checked.type);
    assert(has_type);
    checked.end = HEADER_LENGTH + *fields + QUESTION_FIELDS_LENGTH;
    return checked;
}
