// A reader of DNS messages of the fuzz targets' own, independent of the
// server's modules, that says whether a response is a well-formed message.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Empty when `message` is a well-formed DNS message (RFC 1035 section 4.1):
// a 12-byte header whose four counts are exactly the entries that follow
// (questions, then answer, authority and additional records, nothing after
// the last), every rdata of a known type holding exactly its fields, and
// every name whole: labels of 1 to 63 bytes, at most 255 bytes in all, its
// compression pointers each pointing backwards, past the header, to where a
// whole name decodes. Otherwise the first fault found, in words.
std::string walk_message(std::span<const std::uint8_t> message);
