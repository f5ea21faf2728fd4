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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The longest entry, a record or a directive with every line that its
// parentheses join, comments included.
constexpr std::size_t MAX_ENTRY_LENGTH = 1 << 20;

// A mappings file image as the reader builds it: blocks of IMAGE_BLOCK_LENGTH
// bytes (the last one shorter), so that it grows without ever being copied
// and holds no more than its own bytes and one block.
constexpr std::size_t IMAGE_BLOCK_LENGTH = 1 << 20;
struct image_blocks {
    std::vector<std::vector<std::uint8_t>> blocks;
    std::size_t size = 0;
};

// Compiles record text into a mappings file image. Absent on the first bad
// line (a raw control byte anywhere in it included), with `error` set to one
// line "FILE:LINE: what is wrong", the line's bytes and the file name shown
// escaped.
std::optional<std::vector<std::uint8_t>> compile_records(std::string_view text, std::string_view file_name,
                                                         std::string& error);

// The same, the text read from `file` as a stream, one entry at a time and
// each byte checked as it comes, so that the text is never held whole and a
// bad byte ends the reading at once. A read error gives "mappings: cannot
// read FILE: REASON" in `error`. `looks_compiled` tells whether a refusal
// for a raw control byte met a file that begins with a whole record of the
// mappings layout: a compiled file given in place of the text.
std::optional<image_blocks> compile_stream(std::FILE* file, std::string_view file_name, std::string& error,
                                           bool& looks_compiled);
