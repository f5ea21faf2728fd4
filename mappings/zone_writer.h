// Records of a mappings file image back to record text, one canonical line a
// record:
//
//   host.stu. 300 A 10.0.0.1
//   stu. 3600 SOA ns.stu. admin.stu. 2024090101 7200 900 1209600 300
//   x.stu. 300 TYPE16 \# 3 616263
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Turns a mappings file image back into record text, one canonical line a
// record. Absent when the image is malformed, with `error` saying where.
std::optional<std::string> decompile_records(std::span<const std::uint8_t> image, std::string& error);
