// The strict checks that decide whether a datagram is a query the simulator
// answers (RFC 1035 section 4.1): the header, then the question. Each fault
// is told on the narration's stream; handed none, the checks are silent, so
// that a grader can ask what the server would do with a datagram.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "message.h"
#include "narration.h"

// The flags, counts and qdcount checks, each made and each fault told
// whatever the others found; true when none failed.
bool valid_header(const message_buffer& buffer, const narration& out = {});

// Every query check over the zero-filled buffer of a datagram of at least
// 12 bytes: the header, then the question name's end, labels, length and
// size, then QTYPE and QCLASS; the first fault of the question is told and
// the checks stop there. A valid query has its question told ("Question:
// NAME TYPE CLASS") whatever the tracing.
bool valid_query(const message_buffer& buffer, const narration& out = {});

// The 12-byte reply to a datagram that fails the checks: the query's xid
// bytes as they stand, flags 0x8181 (QR, RD, RA, RCODE 1: format error),
// every count 0.
std::array<std::uint8_t, HEADER_LENGTH> build_error_reply(std::array<std::uint8_t, 2> xid);

// The question of a buffer that passed valid_query: the name as dotted
// text, QTYPE, and the offset where the question ends (behind QCLASS).
struct checked_question {
    std::string domain;
    std::uint16_t type = 0;
    std::size_t end = 0;
};
checked_question read_checked_question(const message_buffer& buffer);
