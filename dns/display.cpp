// Record display: table lines for the table dump, labelled descriptions (and,
// with debug, a hex dump of the record rebuilt in uncompressed wire form) for
// the records of a response.
#include "display.h"

#include <arpa/inet.h>

#include <cassert>

#include <cstdio>
#include <string>
#include <vector>

#include "byte_block.h"
#include "byte_reader.h"
#include "domain.h"

namespace {

constexpr std::size_t IPV4_LENGTH = 4;
constexpr std::size_t IPV6_LENGTH = 16;

// A stored name as dotted text, its unprintable bytes escaped: the table
// comes from a file that anyone may have written.
std::string name_text(std::span<const std::uint8_t> name)
{
    const auto text = rebuild_domain(name);
    return text ? escape_bytes(*text) : "(malformed name)";
}

// A stored record that breaks its layout cannot come from the loader; it is
// reported instead of being read past its rdata.
void display_malformed(const narration& out, const resource_record& record)
{
    std::fprintf(out.stream, "ERROR: rdata of record type %u does not fit its layout\n", unsigned{record.type});
}

// "%-31s%02u %-6u%-4u": owner, type, TTL and rdlength, the start of every table line.
void display_table_columns(const narration& out, const resource_record& record)
{
    std::fprintf(out.stream, "%-31s%02u %-6u%-4u", name_text(record.name).c_str(), unsigned{record.type}, record.ttl,
                 unsigned{record.rdlength});
}

void display_record_line(const narration& out, const resource_record& record)
{
    std::fprintf(out.stream, "    record: %s (type %u = %s, TTL %u)\n", name_text(record.name).c_str(),
                 unsigned{record.type}, qtype(record.type), record.ttl);
}

// The line of A, AAAA, NS, CNAME and PTR records in either mode.
void display_simple(const narration& out, const resource_record& record, bool as_table, const std::string& rdata_text)
{
    if (as_table) {
        display_table_columns(out, record);
        std::fprintf(out.stream, "%s\n", rdata_text.c_str());
        return;
    }
    if (out.debug)
        display_rebuilt_record(out, record, record.rdlength);
    display_record_line(out, record);
    std::fprintf(out.stream, "    rdata : %s\n\n", rdata_text.c_str());
}

} // namespace

void display_record(const narration& out, const resource_record& record, bool as_table)
{
    assert(out.stream);
    switch (record.type) {
    case TYPE_A:
    case TYPE_AAAA:
        display_address(out, record, as_table);
        break;
    case TYPE_NS:
    case TYPE_CNAME:
    case TYPE_PTR:
        display_domain(out, record, as_table);
        break;
    case TYPE_SOA:
        display_soa_record(out, record, as_table);
        break;
    case TYPE_MX:
        display_mail_record(out, record, as_table);
        break;
    default:
        std::fprintf(out.stream, "ERROR: Unsupported record type %u\n", unsigned{record.type});
        break;
    }
}

void display_address(const narration& out, const resource_record& record, bool as_table)
{
    const bool ipv4 = record.type == TYPE_A;
    const std::size_t length = ipv4 ? IPV4_LENGTH : IPV6_LENGTH;
    if (record.rdata.size() < length) {
        display_malformed(out, record);
        return;
    }
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(ipv4 ? AF_INET : AF_INET6, record.rdata.data(), text, sizeof text);
    if (as_table) {
        display_table_columns(out, record);
        std::fprintf(out.stream, "%s\n", text);
        return;
    }
    // The dump shows the address bytes alone, whatever rdlength says.
    if (out.debug)
        display_rebuilt_record(out, record, length);
    display_record_line(out, record);
    std::fprintf(out.stream, "    rdata : %s\n\n", text);
}

void display_domain(const narration& out, const resource_record& record, bool as_table)
{
    const auto target = rebuild_domain(record.rdata);
    if (!target) {
        display_malformed(out, record);
        return;
    }
    display_simple(out, record, as_table, escape_bytes(*target));
}

void display_mail_record(const narration& out, const resource_record& record, bool as_table)
{
    const auto mx = read_mx_rdata(record.rdata);
    if (!mx) {
        display_malformed(out, record);
        return;
    }
    const std::string exchange = name_text(mx->exchange);
    if (as_table) {
        display_table_columns(out, record);
        std::fprintf(out.stream, "%s\n", exchange.c_str());
        return;
    }
    if (out.debug)
        display_rebuilt_record(out, record, record.rdlength);
    display_record_line(out, record);
    std::fprintf(out.stream, "    rdata : %s (preference %u)\n\n", exchange.c_str(), unsigned{mx->preference});
}

void display_soa_record(const narration& out, const resource_record& record, bool as_table)
{
    const auto soa = read_soa_rdata(record.rdata);
    if (!soa) {
        display_malformed(out, record);
        return;
    }
    const std::string primary = name_text(soa->primary);
    const std::string mailbox = name_text(soa->mailbox);
    if (as_table) {
        display_table_columns(out, record);
        std::fprintf(out.stream, "%s %s", primary.c_str(), mailbox.c_str());
        for (const std::uint32_t number : {soa->serial, soa->refresh, soa->retry, soa->expire, soa->minimum})
            std::fprintf(out.stream, " %u", number);
        std::fprintf(out.stream, "\n");
        return;
    }
    if (out.debug)
        display_rebuilt_record(out, record, record.rdlength);
    display_record_line(out, record);
    std::fprintf(out.stream,
                 "    rdata : primary = %s\n            mailbox = %s\n"
                 "            expire  = %u seconds until not authoritative\n"
                 "            minimum = %u seconds for minimum TTL\n"
                 "            refresh = %u seconds until refresh needed\n"
                 "            retry   = %u seconds after failed refresh\n            serial  = %u\n",
                 primary.c_str(), mailbox.c_str(), soa->expire, soa->minimum, soa->refresh, soa->retry,
                 soa->serial);
    std::fprintf(out.stream, "\n");
}

void display_rebuilt_record(const narration& out, const resource_record& record, std::size_t rdata_bytes)
{
    // [owner name][type][class][ttl][stored rdlength][first rdata_bytes of rdata]
    // all big-endian but for the rdata, which is shown as stored except for the
    // MX preference, shown as it goes on the wire.
    const std::size_t shown = std::min(rdata_bytes, record.rdata.size());
    std::vector<std::uint8_t> rebuilt(record.name.size() + 10 + shown, 0);
    byte_writer writer{rebuilt};
    write_bytes(writer, record.name);
    write_u16_be(writer, record.type);
    write_u16_be(writer, CLASS_IN);
    write_u32_be(writer, record.ttl);
    write_u16_be(writer, record.rdlength);
    const std::size_t rdata_start = writer.position;
    write_bytes(writer, std::span(record.rdata).first(shown));
    if (record.type == TYPE_MX && shown >= 2)
        std::swap(rebuilt[rdata_start], rebuilt[rdata_start + 1]);
    print_byte_block(out.stream, rebuilt);
}
