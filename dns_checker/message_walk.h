// A DNS message read leniently, as a grader reads a reply it is to judge
// (RFC 1035 section 4.1): the header, the questions and the records of the
// three sections, every name expanded through its compression pointers,
// with where each name stands and how it is written. The walk stops at the
// first field it cannot read and says where and why. It is the field walk
// of the DNS library (message_fields.h), gathered into records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "message.h"
#include "message_fields.h"

// One name as a message holds it: offset, length, how it is written and
// its expansion.
using walked_name = message_name;

struct walked_question {
    walked_name name;
    std::uint16_t type = 0;
    std::uint16_t qclass = 0;
};

// The fields of a record in wire order; `fields_read` counts those the walk
// could read (a record cut short has fewer than all six).
enum class record_field { name, type, rclass, ttl, rdlength, rdata };
constexpr std::size_t RECORD_FIELD_COUNT = 6;

struct walked_record {
    std::size_t offset = 0;
    walked_name name;
    std::uint16_t type = 0;
    std::uint16_t rclass = 0;
    std::uint32_t ttl = 0;
    std::uint16_t rdlength = 0;
    std::size_t rdata_offset = 0;
    std::span<const std::uint8_t> rdata; // as written, rdlength bytes
    // For a known type: the names in the rdata, and the rdata with every
    // name expanded (numbers still big-endian); empty `rdata_fault` when the
    // rdata fits the fields of its type.
    std::vector<walked_name> rdata_names;
    std::vector<std::uint8_t> rdata_expanded;
    std::string rdata_fault;
    std::size_t fields_read = 0;
};

enum section_index : std::size_t { ANSWER = 0, AUTHORITY = 1, ADDITIONAL = 2 };
constexpr std::size_t SECTION_COUNT = 3;

// Where the walk stopped, when it could not read a message whole.
struct walk_stop {
    bool in_question = false;
    std::size_t section = 0; // when not in a question
    std::size_t index = 0;   // the question or record, from 0
    std::size_t offset = 0;  // the byte where the field that failed begins
    std::string fault;       // why, in words: "the message ends at byte 40"
};

struct walked_message {
    std::span<const std::uint8_t> bytes;
    dns_header header;
    std::vector<walked_question> questions;
    std::array<std::vector<walked_record>, SECTION_COUNT> sections;
    std::size_t end = 0; // where the last whole record ends
    std::optional<walk_stop> stop;
};

// The section's name as a line names it ("answer", "authority",
// "additional").
const char* section_name(std::size_t section);

// Reads the name at `offset` of `message`, following pointers anywhere in the
// message, at most 255 bytes expanded; the fault in words when it cannot.
std::optional<walked_name> walk_name(std::span<const std::uint8_t> message, std::size_t offset, std::string& fault);
// The same within the first bytes of a message that `message` holds, where
// the faults name what ends there, `bound`: "the rdata" for a name in a
// record's rdata.
std::optional<walked_name> walk_name_within(std::span<const std::uint8_t> message, std::size_t offset,
                                            const char* bound, std::string& fault);

// Walks a message of at least 12 bytes: the header, then as many questions
// and records as its counts say, until one cannot be read.
walked_message walk_message(std::span<const std::uint8_t> message);
