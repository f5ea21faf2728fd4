// Response assembly: the header's flags and counts, and the records of the
// answer, authority and additional sections in RFC 1035 order behind the
// echoed question. A response holds at most 512 bytes: the first record that
// does not fit is left out with every record after it, and TC is set.
#include "response.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>

#include "byte_reader.h"
#include "domain.h"
#include "encoding.h"

namespace {

constexpr std::uint16_t RCODE_SERVER_FAILURE = 2;
constexpr std::uint16_t RCODE_NAME_ERROR = 3;
constexpr std::uint8_t LOOPBACK_FIRST_BYTE = 127;

// 1.1.0.127.in-addr.arpa, whose records are loopback answers.
constexpr std::array<std::uint8_t, 24> loopback_reverse_name{1, '1', 1, '1', 1, '0', 3, '1', '2', '7', 7, 'i',
                                                             'n', '-', 'a', 'd', 'd', 'r', 4, 'a', 'r', 'p', 'a', 0};

// The answers of XID 1: two root name servers. The string literals carry the
// terminating zero of the binary-format names.
struct dummy_entry {
    const char* name;
    std::size_t name_length;
    const char* address;
    std::uint32_t ttl;
};
constexpr char A_ROOT_NAME[] = "\001a\014root-servers\003net";
constexpr char K_ROOT_NAME[] = "\001k\014root-servers\003net";
constexpr std::array<dummy_entry, DUMMY_ENTRY_COUNT> DUMMY_ENTRIES{{
    {A_ROOT_NAME, sizeof A_ROOT_NAME, "198.41.0.4", 10},
    {K_ROOT_NAME, sizeof K_ROOT_NAME, "193.0.14.129", 36000},
}};

// The message as it grows; once a record has not fitted, nothing more is added.
struct response_draft {
    message_buffer& buffer;
    std::size_t length;
    const narration& out;
    bool truncated = false;
};

// Appends the records of one section, read in place from `table`; gives back
// how many the message took.
std::uint16_t append_section(response_draft& draft, const record_table& table, const record_list& records,
                             bool compression)
{
    std::uint16_t appended = 0;
    for (const record_entry* entry : records) {
        if (draft.truncated)
            break;
        const auto length = append_rr(draft.buffer, draft.length, get_record(table, *entry), compression, draft.out);
        if (!length) {
            if (draft.out.stream)
                std::fprintf(draft.out.stream,
                             "NOTE: the next record does not fit in %zu bytes; it and every record after it "
                             "are left out, and TC is set\n\n",
                             BUFFER_LENGTH);
            draft.truncated = true;
            break;
        }
        draft.length = *length;
        ++appended;
    }
    return appended;
}

void print_section_label(const response_draft& draft, const char* label)
{
    if (describing_records(draft.out) && !draft.truncated)
        std::fprintf(draft.out.stream, "%s", label);
}

bool loopback_answer(const resource_record& record)
{
    const bool loopback_address = record.type == TYPE_A && !record.rdata.empty() &&
                                  record.rdata[0] == LOOPBACK_FIRST_BYTE;
    return loopback_address || std::ranges::equal(record.name, loopback_reverse_name);
}

} // namespace

std::size_t build_response(message_buffer& buffer, std::size_t question_end, std::uint16_t query_type,
                           const lookup_result& result, const narration& out, std::size_t dummy_entry)
{
    if (tracing(out))
        std::fprintf(out.stream, "Building response\n");

    dns_header header = read_header(buffer);
    header.flags |= FLAG_QR | FLAG_RA;
    if (header.xid == 1) {
        if (out.stream)
            std::fprintf(out.stream, "NOTE: XID=1 is a special case for testing purposes\n\n");
        write_header(buffer, header);
        return build_dummy(buffer, question_end, out, dummy_entry);
    }

    response_draft draft{buffer, question_end, out};
    // Every list refers to the table that the lookup went through.
    const record_table* table = result.records;
    assert(table || (result.answers.empty() && result.authority.empty() && result.additional.empty()));
    if (header.xid == 2 && !result.answers.empty()) {
        // Answers written whole; AA and RCODE stay as they are.
        if (out.stream)
            std::fprintf(out.stream, "NOTE: XID=2 is a special case for testing purposes\n"
                                     "Names in resource records will not be compressed\n\n");
        print_section_label(draft, "Answers (uncompressed):\n");
        header.ancount = append_section(draft, *table, result.answers, false);
    } else {
        if (result.answers.empty() && result.additional.empty() && result.authority.empty()) {
            if (out.stream)
                std::fprintf(out.stream, "No records found\n\n");
            if (!result.name_found)
                header.flags |= FLAG_AA | RCODE_SERVER_FAILURE;
        }
        if (query_type == TYPE_PTR && result.answers.empty())
            header.flags |= RCODE_NAME_ERROR;
        if (!result.answers.empty()) {
            print_section_label(draft, "Answers (uncompressed):\n");
            header.ancount = append_section(draft, *table, result.answers, true);
            // Only the answers that the message holds decide AA.
            const auto held = std::span(result.answers).first(header.ancount);
            if (std::ranges::any_of(held, [table](const record_entry* entry) {
                    return loopback_answer(get_record(*table, *entry));
                }))
                header.flags |= FLAG_AA;
        }
    }

    if (!result.authority.empty()) {
        print_section_label(draft, "Authority:\n");
        header.nscount = append_section(draft, *table, result.authority, true);
    }
    if (!result.additional.empty()) {
        print_section_label(draft, "Additional:\n");
        header.arcount = append_section(draft, *table, result.additional, true);
    }
    if (draft.truncated)
        header.flags |= FLAG_TC;
    write_header(buffer, header);
    return draft.length;
}

std::size_t build_dummy(message_buffer& buffer, std::size_t question_end, const narration& out, std::size_t chosen)
{
    assert(chosen < DUMMY_ENTRIES.size());
    dns_header header = read_header(buffer);
    header.flags = FLAG_QR | FLAG_RD | FLAG_RA;
    header.ancount = 1;

    const dummy_entry& entry = DUMMY_ENTRIES[chosen];
    const auto name = std::span(reinterpret_cast<const std::uint8_t*>(entry.name), entry.name_length);
    const int written = build_a_record(std::span(buffer).subspan(question_end), name, TYPE_A, CLASS_IN, entry.ttl,
                                       4, entry.address);
    if (written < 0) {
        // No room behind the question: header and question alone, truncated.
        if (out.stream)
            std::fprintf(out.stream, "NOTE: the dummy record does not fit in %zu bytes; TC is set\n\n", BUFFER_LENGTH);
        header.ancount = 0;
        header.flags |= FLAG_TC;
        write_header(buffer, header);
        return question_end;
    }
    write_header(buffer, header);
    return question_end + static_cast<std::size_t>(written);
}

int build_a_record(std::span<std::uint8_t> place, std::span<const std::uint8_t> name, std::uint16_t type,
                   std::uint16_t rclass, std::uint32_t ttl, std::uint16_t rdlength, const char* address)
{
    // The address as network-order bytes: 4 for IPv4, 16 for IPv6.
    std::array<std::uint8_t, 16> address_bytes{};
    const bool ipv4 = rdlength == 4;
    if ((!ipv4 && rdlength != address_bytes.size()) ||
        inet_pton(ipv4 ? AF_INET : AF_INET6, address, address_bytes.data()) != 1)
        return -1;

    const auto owner = terminated_name(name);
    const std::size_t size = owner.size() + 10 + rdlength;
    if (owner.empty() || place.size() < size)
        return -1;

    //   [NAME whole][TYPE][CLASS][TTL][RDLENGTH][RDATA]
    byte_writer writer{place};
    const bool written = write_bytes(writer, owner) && write_u16_be(writer, type) && write_u16_be(writer, rclass) &&
                         write_u32_be(writer, ttl) && write_u16_be(writer, rdlength) &&
                         write_bytes(writer, std::span(address_bytes).first(rdlength));
    assert(written);
    return static_cast<int>(writer.position);
}
