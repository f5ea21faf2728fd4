// Records of a mappings file back to text: every name absolute with its final
// dot, single spaces, \DDD only where a byte would be misread, addresses in
// their standard text, the rdata of types without a text form written
// generic (RFC 3597 section 5), so that the text compiles to the same bytes.
#include "zone_writer.h"

#include "domain.h"
#include "record_table.h"
#include "zone_escape.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// Appends the rdata text of a record of a known type, whose layout the
// loader has checked.
void append_known_rdata(const resource_record& record, std::string& text)
{
    switch (record.type) {
    case TYPE_A:
    case TYPE_AAAA: {
        char address[INET6_ADDRSTRLEN] = {};
        inet_ntop(record.type == TYPE_A ? AF_INET : AF_INET6, record.rdata.data(), address, sizeof address);
        text += address;
        break;
    }
    case TYPE_MX: {
        const auto mx = read_mx_rdata(record.rdata);
        text += std::to_string(mx->preference) + ' ';
        append_name_text(mx->exchange, text);
        break;
    }
    case TYPE_SOA: {
        const auto soa = read_soa_rdata(record.rdata);
        append_name_text(soa->primary, text);
        text += ' ';
        append_name_text(soa->mailbox, text);
        for (const std::uint32_t number : {soa->serial, soa->refresh, soa->retry, soa->expire, soa->minimum})
            text += ' ' + std::to_string(number);
        break;
    }
    default: // NS, CNAME, PTR
        append_name_text(record.rdata, text);
        break;
    }
}

void format_generic_rdata(std::span<const std::uint8_t> rdata, std::string& text)
{
    text += GENERIC_MARK;
    text += ' ' + std::to_string(rdata.size());
    if (rdata.empty())
        return;
    text += ' ';
    constexpr const char* DIGITS = "0123456789abcdef";
    for (const std::uint8_t byte : rdata) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
}

} // namespace

std::optional<std::string> decompile_records(std::span<const std::uint8_t> image, std::string& error)
{
    // The loader's own reading: whatever quorin refuses is refused here too.
    const auto records = parse_mappings(image, &error);
    if (!records)
        return std::nullopt;
    std::string text;
    for (const record_entry& entry : records->entries) {
        const resource_record record = get_record(*records, entry);
        append_name_text(record.name, text);
        text += ' ' + std::to_string(record.ttl) + ' ';
        if (known_type(record.type)) {
            text += qtype(record.type);
            text += ' ';
            append_known_rdata(record, text);
        } else {
            text += "TYPE" + std::to_string(record.type) + ' ';
            format_generic_rdata(record.rdata, text);
        }
        text += '\n';
    }
    return text;
}
