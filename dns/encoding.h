// Record encoding into wire form (RFC 1035 section 4.1.3) and name
// compression (section 4.1.4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "message.h"
#include "narration.h"
#include "record_table.h"

// The wire form of `name` compressed against `search`, the message from its
// first byte as far as it may be pointed at: the leading labels before the
// longest suffix found in it from offset 12 on (the header is never
// searched), then a pointer to its first occurrence; the whole name when no
// suffix is found, and always for the root.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> search, std::span<const std::uint8_t> name);

// Writes `record` at `buflen` and gives back the new length; with
// `compression` off every name is written whole. Absent, with the buffer
// unchanged, when the record does not fit in the 512 bytes. A record that
// fits is described on `out` in debug and no-server mode.
std::optional<std::size_t> append_rr(message_buffer& buffer, std::size_t buflen, const resource_record& record,
                                     bool compression, const narration& out = {});
