// Records of a mappings file image back to record text, one canonical line a
// record:
//
//   host.stu. 300 A 10.0.0.1
//   stu. 3600 SOA ns.stu. admin.stu. 2024090101 7200 900 1209600 300
//   x.stu. 300 TYPE16 \# 3 616263
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "record_table.h"

// Turns a mappings file image back into record text, one canonical line a
// record. Absent when the image is malformed, with `fault` saying where.
std::optional<std::string> decompile_records(std::span<const std::uint8_t> image, std::string& fault);

// The same, the mappings file read from `file` as a stream: each record is
// read, checked as quorin's loader checks it, and its line written to `out`
// before the next is read, so that what a run holds is a window of a few
// records' length, whatever the size of the file. The file may be at most
// `limit` bytes. False on the first fault, after the lines of the records
// before it, with `fault` set to one line:
//   FILE: record at byte N: WHY                 a malformed record
//   mappings: cannot read FILE: REASON          a read error, or a file of more
//                                               than `limit` bytes (REASON
//                                               "File too large")
//   mappings: cannot write the records: REASON  a write error on `out`
// A regular file over the limit is refused before anything is written; a
// stream, at the first record that reaches past the limit, or at the limit.
bool decompile_stream(std::FILE* file, std::string_view file_name, std::FILE* out, std::string& fault,
                      std::size_t limit = MAX_IMAGE_LENGTH);
