// The record types that the DNS programs know, each described once: its code,
// its mnemonic and the fields of its rdata in order, with their kind, whose
// codec (field_codec.h) reads, writes and shows them. The names, the command
// line, the zone reader and writer, the check of a stored record, the
// encoding and the usage text read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "field_codec.h"

// The record types and the one class that the simulator knows.
constexpr std::uint16_t TYPE_A = 1;
constexpr std::uint16_t TYPE_NS = 2;
constexpr std::uint16_t TYPE_CNAME = 5;
constexpr std::uint16_t TYPE_SOA = 6;
constexpr std::uint16_t TYPE_PTR = 12;
constexpr std::uint16_t TYPE_MX = 15;
constexpr std::uint16_t TYPE_AAAA = 28;
constexpr std::uint16_t CLASS_IN = 1;

struct rdata_field {
    field_kind kind;
    // The field as faults name it: in record text ("exchange"), in wire
    // form, as the generic form of record text gives it ("exchange name"),
    // and as stored, in the check of a stored record ("rdata name").
    const char* text_label;
    const char* wire_label;
    const char* stored_label;
};

struct record_type {
    std::uint16_t code;
    const char* mnemonic;
    std::span<const rdata_field> fields;
    // The section that defines its rdata: "RFC 1035 3.3.9".
    const char* rfc;
    // What the faults of its layout call the names together when numbers
    // follow them ("two names"); without it, the last name's label.
    const char* names_label = nullptr;
};

// Every known type, in the order in which mnemonics are compared: A, NS,
// CNAME, SOA, PTR, MX, AAAA.
std::span<const record_type> record_types();

// The type of `code`, or nothing when the code is not a known type.
const record_type* find_record_type(std::uint16_t code);

// The known mnemonics in alphabetical order, parted by ", ": the list of the
// usage text.
std::string list_record_types();
