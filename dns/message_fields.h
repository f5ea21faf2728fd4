// A DNS message (RFC 1035 section 4.1) as the list of its fields in wire
// order: every header field, every label and pointer of every name, the
// fixed fields of every question and record, and each field of an rdata by
// its type's row in the table of record types. Each field has its place,
// its kind, the name a grader gives it ("answer 1 ttl", "question name
// label 2"), its value as text and the RFC section that defines it. Any
// bytes at all can be walked: the walk reads leniently, as a grader reads
// a reply it is to judge, and ends where the message stops reading, with
// why. Every byte of the message lies in exactly one field, or in the
// unread rest after the last.
//
// The walk's names in a message are read by one name reader, also offered
// here, that follows compression pointers (section 4.1.4) anywhere in the
// message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "record_types.h"

enum class dns_field_kind : std::uint8_t {
    header_field, // the ID
    flag_bits,    // the word of QR, opcode, AA, TC, RD, RA, Z and rcode
    count,        // QDCOUNT, ANCOUNT, NSCOUNT, ARCOUNT
    name_label,   // a length byte and its label; 0 alone ends the name
    pointer,      // two bytes: 11, then 14 bits of offset
    type,
    rclass,
    ttl,
    rdlength,
    rdata_field, // one field of a known type's rdata, not a name
    rdata,       // the rdata of an unknown type, or what of a known type's does not read
};

// The part of the message a field is in.
enum class dns_part : std::uint8_t { header, question, answer, authority, additional };

struct dns_field {
    std::size_t offset = 0;
    std::size_t length = 0;
    dns_field_kind kind = dns_field_kind::header_field;
    dns_part part = dns_part::header;
    std::size_t index = 0; // the question or record within its part, from 0
    std::string name;      // "answer 1 ttl", "question name label 2"
    // The field as a grader's line names a difference in it: the field
    // itself ("answer 1 ttl", "flags"), or what holds it: the question
    // ("question"), a record's name ("answer 1 name") or its rdata
    // ("answer 1 rdata").
    std::string item;
    std::string value;     // "3600 seconds", "c0 0c: pointer to offset 12, host.stu."
    const char* rfc = "";  // "RFC 1035 4.1.3"
    // A number's value: a header field, a count, a type, class, TTL or
    // rdlength, a number of an rdata.
    std::uint32_t number = 0;
    // The rdata field of the type's row that this field is or is part of;
    // none outside rdata and for an unknown type.
    const rdata_field* row_field = nullptr;
    // A pointer: where it points, and the name it stands for there in
    // binary format, terminating zero included.
    std::optional<std::size_t> target;
    std::vector<std::uint8_t> stands_for;
    // Rdata of a known type that does not read as its fields: why, in words
    // ("the exchange name: the rdata ends at byte 40"). The field then holds
    // the rest of the rdata from the field that does not read, and may be
    // empty when no byte is left for it.
    std::string fault;
};

// Where and why a walk stopped reading.
struct dns_walk_stop {
    std::size_t offset = 0; // the first byte not read; the rest is unread
    std::string reason;     // "the message ends at byte 40, inside a label"
    // The field that could not be read, as a grader names it ("answer 1
    // name", "question type"); its part, position and kind (a name's label
    // or pointer for a name). Bytes after the entries that the counts
    // announce are named by no field: `what` is empty.
    std::string what;
    dns_part part = dns_part::header;
    std::size_t index = 0;
    dns_field_kind kind = dns_field_kind::header_field;
};

struct dns_fields {
    std::vector<dns_field> fields;
    std::optional<dns_walk_stop> stop; // none exactly when every byte is read
};

// Walks every byte of `message`: the header, the questions and the records
// its counts announce, until a field cannot be read or the counts are done.
dns_fields walk_dns_fields(std::span<const std::uint8_t> message);

// One name as a message holds it.
struct message_name {
    std::vector<std::uint8_t> expanded; // binary format, terminator included
    std::size_t offset = 0;             // where it begins in the message
    std::size_t length = 0;             // the bytes it takes there
    // How it is written: `literal` bytes of labels in place, then either the
    // terminating zero (the name whole: no pointer) or a pointer.
    std::size_t literal = 0;
    std::optional<std::size_t> pointer; // the first pointer's target
};

// Reads the name at `offset` of `message`, following pointers anywhere in
// `message`, at most 255 bytes expanded. Where it cannot, the fault in words
// naming what ends there as `bound` ("the message", "the rdata"), and in
// `readable`, when given, the bytes from `offset` that hold whole labels in
// place before the piece at fault.
std::optional<message_name> read_message_name(std::span<const std::uint8_t> message, std::size_t offset,
                                              const char* bound, std::string& fault,
                                              std::size_t* readable = nullptr);

// The texts in which the walk and the graders show values.
// A bit or a field of several bits of the flags word, by its name.
struct flag_bit {
    const char* name;
    std::uint16_t mask;
    bool is_field; // a field of several bits, shown with its value
};
std::span<const flag_bit> flag_bits();
// "0x1000".
std::string hex16_text(std::uint16_t value);
// "0x8580 (QR AA RD RA)": the bits set, the fields that are not 0 with
// their value.
std::string flags_word_text(std::uint16_t flags);
// "A (1)", "99"; "1 (IN)", "3".
std::string type_code_text(std::uint16_t type);
std::string class_code_text(std::uint16_t rclass);
// Rdata in the generic form of RFC 3597: "\# 3 01 02 03".
std::string generic_rdata_text(std::span<const std::uint8_t> bytes);
