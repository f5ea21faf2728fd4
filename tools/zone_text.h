// Record text, one record a line in the spirit of a zone file, and its
// translation to and from the mappings layout.
//
//   ; comment
//   host.stu.   300 A     10.0.0.1
//   mail.stu.   300 MX    10 host.stu.
//   stu.        300 SOA   ns.stu. admin.stu. 1 3600 600 86400 300
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Compiles record text into a mappings file image. Absent on the first bad
// line (a raw control byte anywhere in it included), with `error` set to one
// line "FILE:LINE: what is wrong", the line's bytes shown escaped.
std::optional<std::vector<std::uint8_t>> compile_records(std::string_view text, std::string_view file_name,
                                                         std::string& error);

// Turns a mappings file image back into record text, one canonical line a
// record. Absent when the image is malformed, with `error` saying where.
std::optional<std::string> decompile_records(std::span<const std::uint8_t> image, std::string& error);
