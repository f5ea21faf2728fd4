// The record types that the DNS programs know, each described once: its code,
// its mnemonic and the fields of its rdata in order, with their kind. The
// names, the command line, the zone reader and writer, the check of a stored
// record, the encoding and the usage text read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The record types and the one class that the simulator knows.
constexpr std::uint16_t TYPE_A = 1;
constexpr std::uint16_t TYPE_NS = 2;
constexpr std::uint16_t TYPE_CNAME = 5;
constexpr std::uint16_t TYPE_SOA = 6;
constexpr std::uint16_t TYPE_PTR = 12;
constexpr std::uint16_t TYPE_MX = 15;
constexpr std::uint16_t TYPE_AAAA = 28;
constexpr std::uint16_t CLASS_IN = 1;

// What an rdata field holds, in the mappings file (numbers little-endian) and
// on the wire (big-endian).
enum class field_kind : std::uint8_t {
    name, // a domain name, binary format, terminating zero included
    u16,  // a 16-bit number
    u32,  // a 32-bit number
    time, // a 32-bit number of seconds, which record text may write with units (1h30m)
    ipv4, // 4 address bytes, network order
    ipv6, // 16 address bytes, network order
};

struct rdata_field {
    field_kind kind;
    // The field as the zone reader's messages name it: in the text form
    // ("exchange") and in the generic wire form ("exchange name").
    const char* text_label;
    const char* wire_label;
    // The field as the check of a stored record names it ("rdata name").
    const char* stored_label;
};

struct record_type {
    std::uint16_t code;
    const char* mnemonic;
    std::span<const rdata_field> fields;
    // What the check of a stored record calls the names together when
    // numbers follow them ("two names"); without it, the last name's
    // stored label.
    const char* names_label = nullptr;
};

// Every known type, in the order in which mnemonics are compared: A, NS,
// CNAME, SOA, PTR, MX, AAAA.
std::span<const record_type> record_types();

// The bytes of a field of fixed length as stored; 0 for a name, whose
// length is its own.
constexpr std::size_t field_length(field_kind kind)
{
    switch (kind) {
    case field_kind::name:
        return 0;
    case field_kind::u16:
        return 2;
    case field_kind::u32:
    case field_kind::time:
    case field_kind::ipv4:
        return 4;
    case field_kind::ipv6:
        return 16;
    }
    return 0;
}

// The type of `code`, or nothing when the code is not a known type.
const record_type* find_record_type(std::uint16_t code);

// The known mnemonics in alphabetical order, parted by ", ": the list of the
// usage text.
std::string list_record_types();
