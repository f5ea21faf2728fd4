// The fuzz targets' DNS message walker: header, questions and records read
// with the bounded reader, each name decoded with its pointers followed.
#include "dns_walk.h"

#include <optional>

#include "byte_reader.h"

namespace {

constexpr std::size_t HEADER_BYTES = 12;
constexpr std::size_t LABEL_LIMIT = 63;
constexpr std::size_t NAME_LIMIT = 255;

// Record types whose rdata holds names or has a fixed size (RFC 1035
// section 3.3, RFC 3596 for AAAA).
constexpr std::uint16_t A = 1, NS = 2, CNAME = 5, SOA = 6, PTR = 12, MX = 15, AAAA = 28;

std::string at(std::size_t offset)
{
    return " at offset " + std::to_string(offset);
}

// Decodes the name at the reader's position and moves past it (past its
// first pointer, if it has one). A pointer is two bytes, 11 then 14 bits of
// offset (section 4.1.4); it must point behind the start of the run of
// labels it ends, which also makes every chain of pointers end, and never
// into the header, whose counts and flags are written last.
//
//   [len][label]...[0]      or      [len][label]...[11 offset]
bool read_name(byte_reader& reader, std::string& fault)
{
    byte_reader walk = reader;
    std::size_t run_start = walk.position;
    std::size_t name_length = 0;
    bool jumped = false;
    for (;;) {
        std::uint8_t length = 0;
        const std::size_t length_offset = walk.position;
        if (!read_u8(walk, length)) {
            fault = "name runs past the end of the message" + at(length_offset);
            return false;
        }
        if ((length & 0xC0) == 0xC0) {
            std::uint8_t low = 0;
            if (!read_u8(walk, low)) {
                fault = "compression pointer cut off by the end of the message" + at(length_offset);
                return false;
            }
            const std::size_t target = std::size_t{length & 0x3Fu} << 8 | low;
            if (target < HEADER_BYTES) {
                fault = "compression pointer into the header, to " + std::to_string(target) + at(length_offset);
                return false;
            }
            if (target >= run_start) {
                fault = "compression pointer to " + std::to_string(target) + " does not point backwards" +
                        at(length_offset);
                return false;
            }
            if (!jumped)
                reader.position = walk.position;
            jumped = true;
            walk.position = target;
            run_start = target;
            continue;
        }
        if (length > LABEL_LIMIT) {
            fault = "label length byte " + std::to_string(length) + " of an unknown label type" + at(length_offset);
            return false;
        }
        name_length += 1u + length;
        if (name_length > NAME_LIMIT) {
            fault = "name longer than 255 bytes" + at(length_offset);
            return false;
        }
        if (length == 0)
            break;
        std::span<const std::uint8_t> label;
        if (!read_bytes(walk, length, label)) {
            fault = "label runs past the end of the message" + at(length_offset);
            return false;
        }
    }
    if (!jumped)
        reader.position = walk.position;
    return true;
}

// Whether the rdata of a known type is exactly its fields; an unknown type's
// rdata is opaque.
bool read_rdata(std::span<const std::uint8_t> message, std::size_t start, std::uint16_t type,
                std::uint16_t rdlength, std::string& fault)
{
    // Names in rdata may point anywhere before them in the whole message,
    // so the reader spans the message and stops at the rdata's end.
    byte_reader reader{message.first(start + rdlength), start};
    std::span<const std::uint8_t> skipped;
    bool whole = true;
    switch (type) {
    case A:
        whole = read_bytes(reader, 4, skipped);
        break;
    case AAAA:
        whole = read_bytes(reader, 16, skipped);
        break;
    case NS:
    case CNAME:
    case PTR:
        whole = read_name(reader, fault);
        break;
    case MX:
        whole = read_bytes(reader, 2, skipped) && read_name(reader, fault);
        break;
    case SOA:
        whole = read_name(reader, fault) && read_name(reader, fault) && read_bytes(reader, 20, skipped);
        break;
    default:
        return true;
    }
    if (!whole) {
        if (fault.empty())
            fault = "rdata of type " + std::to_string(type) + " is cut short";
        fault += " (rdata" + at(start) + ")";
        return false;
    }
    if (reader.position != start + rdlength) {
        fault = "rdata of type " + std::to_string(type) + " has " + std::to_string(start + rdlength - reader.position) +
                " bytes after its fields" + at(start);
        return false;
    }
    return true;
}

} // namespace

std::string walk_message(std::span<const std::uint8_t> message)
{
    //   [xid][flags][qdcount][ancount][nscount][arcount]
    byte_reader reader{message};
    std::uint16_t xid = 0, flags = 0, qdcount = 0, ancount = 0, nscount = 0, arcount = 0;
    if (!(read_u16_be(reader, xid) && read_u16_be(reader, flags) && read_u16_be(reader, qdcount) &&
          read_u16_be(reader, ancount) && read_u16_be(reader, nscount) && read_u16_be(reader, arcount)))
        return "message of " + std::to_string(message.size()) + " bytes is shorter than a header";

    std::string fault;
    for (unsigned i = 0; i < qdcount; ++i) {
        //   [QNAME][QTYPE][QCLASS]
        std::span<const std::uint8_t> fields;
        if (!read_name(reader, fault))
            return "question " + std::to_string(i) + ": " + fault;
        if (!read_bytes(reader, 4, fields))
            return "question " + std::to_string(i) + ": type and class cut off by the end of the message";
    }

    const unsigned records = unsigned{ancount} + nscount + arcount;
    for (unsigned i = 0; i < records; ++i) {
        //   [NAME][TYPE][CLASS][TTL][RDLENGTH][RDATA]
        const std::string which = "record " + std::to_string(i) + " of " + std::to_string(records) + ": ";
        const std::size_t record_offset = reader.position;
        std::uint16_t type = 0, rclass = 0, rdlength = 0;
        std::uint32_t ttl = 0;
        if (!read_name(reader, fault))
            return which + fault;
        if (!(read_u16_be(reader, type) && read_u16_be(reader, rclass) && read_u32_be(reader, ttl) &&
              read_u16_be(reader, rdlength)))
            return which + "fixed fields cut off by the end of the message" + at(record_offset);
        const std::size_t rdata_offset = reader.position;
        std::span<const std::uint8_t> rdata;
        if (!read_bytes(reader, rdlength, rdata))
            return which + "rdata of " + std::to_string(rdlength) + " bytes runs past the end of the message" +
                   at(rdata_offset);
        if (!read_rdata(message, rdata_offset, type, rdlength, fault))
            return which + fault;
    }

    if (remaining(reader) != 0)
        return std::to_string(remaining(reader)) + " bytes follow the " + std::to_string(records) +
               " records that the counts announce" + at(reader.position);
    return {};
}
