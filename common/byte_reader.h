// Bounded cursors over bytes: every read or write checks the room and moves in
// one call, so no caller can forget a bounds check. A failed call changes
// nothing, neither the value nor the position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct byte_reader {
    std::span<const std::uint8_t> data;
    std::size_t position = 0;
};

inline std::size_t remaining(const byte_reader& reader)
{
    return reader.position < reader.data.size() ? reader.data.size() - reader.position : 0;
}

inline bool read_bytes(byte_reader& reader, std::size_t count, std::span<const std::uint8_t>& bytes)
{
    if (remaining(reader) < count)
        return false;
    bytes = reader.data.subspan(reader.position, count);
    reader.position += count;
    return true;
}

inline bool peek_u8(const byte_reader& reader, std::uint8_t& value)
{
    if (remaining(reader) < 1)
        return false;
    value = reader.data[reader.position];
    return true;
}

inline bool read_u8(byte_reader& reader, std::uint8_t& value)
{
    if (!peek_u8(reader, value))
        return false;
    ++reader.position;
    return true;
}

// Text cursors: the bytes from the position up to the first `delimiter` (left
// unread) or, without one, up to the end. True when the delimiter was found.
inline bool read_until(byte_reader& reader, std::uint8_t delimiter, std::span<const std::uint8_t>& bytes)
{
    std::size_t count = 0;
    while (count < remaining(reader) && reader.data[reader.position + count] != delimiter)
        ++count;
    const bool found = count < remaining(reader);
    bytes = count ? reader.data.subspan(reader.position, count) : std::span<const std::uint8_t>{};
    reader.position += count;
    return found;
}

// Multi-byte numbers, assembled by shifting bytes into a host-order value.
inline bool read_u16_be(byte_reader& reader, std::uint16_t& value)
{
    std::span<const std::uint8_t> b;
    if (!read_bytes(reader, 2, b))
        return false;
    value = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
    return true;
}

inline bool read_u16_le(byte_reader& reader, std::uint16_t& value)
{
    std::span<const std::uint8_t> b;
    if (!read_bytes(reader, 2, b))
        return false;
    value = static_cast<std::uint16_t>(b[1] << 8 | b[0]);
    return true;
}

inline bool read_u32_be(byte_reader& reader, std::uint32_t& value)
{
    std::span<const std::uint8_t> b;
    if (!read_bytes(reader, 4, b))
        return false;
    value = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    return true;
}

inline bool read_u32_le(byte_reader& reader, std::uint32_t& value)
{
    std::span<const std::uint8_t> b;
    if (!read_bytes(reader, 4, b))
        return false;
    value = std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[1]} << 8 | b[0];
    return true;
}

struct byte_writer {
    std::span<std::uint8_t> data;
    std::size_t position = 0;
};

inline std::size_t room(const byte_writer& writer)
{
    return writer.position < writer.data.size() ? writer.data.size() - writer.position : 0;
}

inline bool write_bytes(byte_writer& writer, std::span<const std::uint8_t> bytes)
{
    if (room(writer) < bytes.size())
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        writer.data[writer.position + i] = bytes[i];
    writer.position += bytes.size();
    return true;
}

inline bool write_u8(byte_writer& writer, std::uint8_t value)
{
    const std::uint8_t b[] = {value};
    return write_bytes(writer, b);
}

inline bool write_u16_be(byte_writer& writer, std::uint16_t value)
{
    const std::uint8_t b[] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return write_bytes(writer, b);
}

inline bool write_u16_le(byte_writer& writer, std::uint16_t value)
{
    const std::uint8_t b[] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    return write_bytes(writer, b);
}

inline bool write_u32_be(byte_writer& writer, std::uint32_t value)
{
    const std::uint8_t b[] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                              static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return write_bytes(writer, b);
}

inline bool write_u32_le(byte_writer& writer, std::uint32_t value)
{
    const std::uint8_t b[] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                              static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return write_bytes(writer, b);
}
