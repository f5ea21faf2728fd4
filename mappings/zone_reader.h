// Record text, an RFC 1035 master file (zone file), read into a mappings file
// image.
//
//   ; comment
//   $ORIGIN stu.
//   $TTL 5m
//   host        300 IN A  10.0.0.1
//                     MX  10 host          ; owner repeated: host.stu.
//   stu.        300 SOA   ns admin ( 1 1h 10m 1d 300 )
#pragma once

#include "record_table.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The longest entry, a record or a directive with every line that its
// parentheses join, comments included.
constexpr std::size_t MAX_ENTRY_LENGTH = 1 << 20;

// Where the image goes as it is compiled: `write` takes the next bytes of
// the image, a run of whole records, and gives false after setting `fault`
// to one line where it cannot keep them. Records are handed on in runs of
// about IMAGE_WRITE_LENGTH bytes, so that what the reader holds does not
// grow with the text. `max_length` is the most that the image may hold.
constexpr std::size_t IMAGE_WRITE_LENGTH = 1 << 16;
struct image_sink {
    std::function<bool(std::span<const std::uint8_t> bytes, std::string& fault)> write;
    std::size_t max_length = MAX_IMAGE_LENGTH;
};

// Compiles record text into a mappings file image. Absent on the first bad
// line (a raw control byte anywhere in it included), with `fault` set to one
// line "FILE:LINE: what is wrong", the line's bytes and the file name shown
// escaped. An image that would pass `max_length` bytes is refused at the
// line of the record that would pass it.
std::optional<std::vector<std::uint8_t>> compile_records(std::string_view text, std::string_view file_name,
                                                         std::string& fault,
                                                         std::size_t max_length = MAX_IMAGE_LENGTH);

// The same, the text read from `file` as a stream, one entry at a time and
// each byte checked as it comes, so that the text is never held whole and a
// bad byte ends the reading at once; the records go to `sink` as they are
// compiled, so that the image is never held whole either. False on the
// first fault, with `fault` set to its line; the records before it may have
// reached the sink. A read error gives "mappings: cannot read FILE: REASON"
// in `fault`. `looks_compiled` tells whether a refusal for a raw control
// byte met a file that begins with a whole record of the mappings layout: a
// compiled file given in place of the text.
bool compile_stream(std::FILE* file, std::string_view file_name, const image_sink& sink, std::string& fault,
                    bool& looks_compiled);
