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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Compiles record text into a mappings file image. Absent on the first bad
// line (a raw control byte anywhere in it included), with `error` set to one
// line "FILE:LINE: what is wrong", the line's bytes shown escaped.
std::optional<std::vector<std::uint8_t>> compile_records(std::string_view text, std::string_view file_name,
                                                         std::string& error);
