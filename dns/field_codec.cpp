// The codec of each rdata field kind: one row a kind, each with its read,
// write, text and record-text reading, and the one lookup that picks a row.
#include "field_codec.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <iterator>

#include "record_types.h"

namespace {

// The field as a fault of record text names it: "MX preference 'ten'".
std::string named_field(const rdata_field& field, std::string_view mnemonic, std::string_view text,
                        const record_text_syntax& syntax)
{
    return std::string(mnemonic) + " " + field.text_label + " " + syntax.quote(text);
}

// --- names -----------------------------------------------------------------

bool read_name(byte_order, std::span<const std::uint8_t> bytes, field_value& value)
{
    if (bytes.empty())
        return false;
    // The value only views the caller's bytes, so they must outlive it.
    value.bytes = bytes;
    return true;
}

// A name goes whole: compression, where a message allows it, is the
// encoder's (encoding.h).
bool write_name(byte_order, const field_value& value, byte_writer& writer)
{
    // No check that the bytes end in a zero: append_rr passes names it has already compressed,
    // which may end in a two-byte pointer instead.
    return write_bytes(writer, value.bytes);
}

void show_name(const field_value& value, name_text_writer name_text, std::string& text)
{
    name_text(value.bytes, text);
}

// Parsing is left to the caller's read_name, and its reason ends up after the quoted field in the
// fault. On failure rdata is left as it was.
bool read_name_text(const rdata_field& field, std::string_view mnemonic, std::string_view text,
                    const record_text_syntax& syntax, byte_order order, std::vector<std::uint8_t>& rdata,
                    std::string& fault)
{
    std::string why;
    const auto name = syntax.read_name(text, syntax.origin, why);
    if (!name) {
        fault = "bad " + named_field(field, mnemonic, text, syntax) + ": " + why;
        return false;
    }
    // The value views the local name, which is sound because append_field copies the bytes into
    // rdata before this function returns.
    append_field(field.kind, order, field_value{0, *name}, rdata);
    return true;
}

// --- numbers ---------------------------------------------------------------

// A number of `Length` bytes (2 or 4), big-endian on the wire and
// little-endian as stored.
template <std::size_t Length>
bool read_number(byte_order order, std::span<const std::uint8_t> bytes, field_value& value)
{
    // The exact length is what keeps both index forms below inside the span.
    if (bytes.size() != Length)
        return false;
    std::uint32_t number = 0;
    // Bytes are taken from the most significant down, so the stored order is walked backwards. A
    // stored u16 0A 00 reads bytes[1] = 0, then bytes[0] = 10, and gives 10; on the wire the same
    // number is 00 0A, read forwards.
    for (std::size_t i = 0; i < Length; ++i)
        number = number << 8 | bytes[order == byte_order::wire ? i : Length - 1 - i];
    value.number = number;
    return true;
}

// The mirror of read_number, going from the least significant byte up: 10 as a wire u16 puts 10 in
// bytes[1] and 0 in bytes[0]. With a Length of 2 the upper half of the number is dropped without
// notice, so the range has to be checked before this point, as read_number_text does through its
// maximum.
template <std::size_t Length>
bool write_number(byte_order order, const field_value& value, byte_writer& writer)
{
    std::array<std::uint8_t, Length> bytes{};
    for (std::size_t i = 0; i < Length; ++i)
        bytes[order == byte_order::wire ? Length - 1 - i : i] = static_cast<std::uint8_t>(value.number >> (8 * i));
    return write_bytes(writer, bytes);
}

void show_number(const field_value& value, name_text_writer, std::string& text)
{
    // Ten digits hold the largest 32-bit number, 4294967295, so to_chars cannot run out of room
    // and its error code needs no test. It writes no terminating zero, hence the append by range.
    char digits[10];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value.number);
    text.append(std::begin(digits), written.ptr);
}

// The largest number of `Length` bytes.
template <std::size_t Length>
constexpr std::uint64_t LARGEST = (std::uint64_t{1} << (8 * Length)) - 1;

// The limit follows from the field's width: 65535 for two bytes, 4294967295 for four. It goes to
// the caller's read_number as the maximum and is repeated in the fault.
template <std::size_t Length>
bool read_number_text(const rdata_field& field, std::string_view mnemonic, std::string_view text,
                      const record_text_syntax& syntax, byte_order order, std::vector<std::uint8_t>& rdata,
                      std::string& fault)
{
    std::uint64_t number = 0;
    if (!syntax.read_number(text, LARGEST<Length>, number)) {
        fault = named_field(field, mnemonic, text, syntax) + " is not a number from 0 to " +
                std::to_string(LARGEST<Length>);
        return false;
    }
    // The number is 64 bits wide while being read; the cast to 32 loses nothing as long as
    // read_number keeps to the maximum it was given.
    append_field(field.kind, order, field_value{static_cast<std::uint32_t>(number), {}}, rdata);
    return true;
}

// A time takes units in record text, as a TTL does.
bool read_time_text(const rdata_field& field, std::string_view mnemonic, std::string_view text,
                    const record_text_syntax& syntax, byte_order order, std::vector<std::uint8_t>& rdata,
                    std::string& fault)
{
    std::uint64_t number = 0;
    if (!syntax.read_time(text, LARGEST<4>, number)) {
        fault = named_field(field, mnemonic, text, syntax) + " is not a number from 0 to " +
                std::to_string(LARGEST<4>) + " nor a time such as 1h30m";
        return false;
    }
    // 1h30m is 5400 seconds, 0x1518, appended as 00 00 15 18 in wire order and as 18 15 00 00 in
    // stored order.
    append_field(field.kind, order, field_value{static_cast<std::uint32_t>(number), {}}, rdata);
    return true;
}

// --- addresses -------------------------------------------------------------

// An address of `Length` bytes, in network order in either byte order.
template <std::size_t Length>
bool read_address(byte_order, std::span<const std::uint8_t> bytes, field_value& value)
{
    if (bytes.size() != Length)
        return false;
    value.bytes = bytes;
    return true;
}

// Unlike a number, an address carries its own length in the value, so a span of the wrong size is
// refused here before anything is written.
template <std::size_t Length>
bool write_address(byte_order, const field_value& value, byte_writer& writer)
{
    return value.bytes.size() == Length && write_bytes(writer, value.bytes);
}

// inet_ntop takes a bare pointer and reads 4 or 16 bytes by family alone, so the value must
// already have the right length, as read_address ensures. The IPv6 buffer size is enough for
// either family.
template <int Family>
void show_address(const field_value& value, name_text_writer, std::string& text)
{
    char address[INET6_ADDRSTRLEN] = {};
    inet_ntop(Family, value.bytes.data(), address, sizeof address);
    text += address;
}

template <int Family, std::size_t Length>
bool read_address_text(const rdata_field& field, std::string_view, std::string_view text,
                       const record_text_syntax& syntax, byte_order order, std::vector<std::uint8_t>& rdata,
                       std::string& fault)
{
    // Sixteen bytes serve both families; for IPv4 only the first four are filled and passed on.
    std::array<std::uint8_t, 16> address{};
    // inet_pton needs a zero-terminated string, which a string_view does not promise, so the text
    // is copied first.
    const std::string terminated(text);
    // Only 1 means success: inet_pton gives 0 for text that is no address and -1 for an
    // unsupported family.
    if (inet_pton(Family, terminated.c_str(), address.data()) != 1) {
        fault = std::string("bad ") + (Family == AF_INET ? "IPv4" : "IPv6") + " address " + syntax.quote(text);
        return false;
    }
    append_field(field.kind, order, field_value{0, std::span(address).first(Length)}, rdata);
    return true;
}

// --- the table ---------------------------------------------------------------

struct field_codec {
    // Not used to find a row, since codec_of goes by position; it is there for rows_in_kind_order
    // to check that position at compile time.
    field_kind kind;
    bool (*read)(byte_order order, std::span<const std::uint8_t> bytes, field_value& value);
    bool (*write)(byte_order order, const field_value& value, byte_writer& writer);
    void (*show)(const field_value& value, name_text_writer name_text, std::string& text);
    bool (*read_text)(const rdata_field& field, std::string_view mnemonic, std::string_view text,
                      const record_text_syntax& syntax, byte_order order, std::vector<std::uint8_t>& rdata,
                      std::string& fault);
};

// One row a kind, in the order of field_kind.
constexpr std::array<field_codec, 6> FIELD_CODECS{{
    {field_kind::name, read_name, write_name, show_name, read_name_text},
    {field_kind::u16, read_number<2>, write_number<2>, show_number, read_number_text<2>},
    {field_kind::u32, read_number<4>, write_number<4>, show_number, read_number_text<4>},
    {field_kind::time, read_number<4>, write_number<4>, show_number, read_time_text},
    {field_kind::ipv4, read_address<4>, write_address<4>, show_address<AF_INET>, read_address_text<AF_INET, 4>},
    {field_kind::ipv6, read_address<16>, write_address<16>, show_address<AF_INET6>,
     read_address_text<AF_INET6, 16>},
}};

// A kind added to one table but not to the other stops the build here.
static_assert(FIELD_CODECS.size() == field_codec_detail::FIELD_LENGTHS.size());
// Without this check, two swapped rows would still compile, and codec_of would hand a field to the
// codec of another kind.
constexpr bool rows_in_kind_order()
{
    for (std::size_t i = 0; i < FIELD_CODECS.size(); ++i)
        if (static_cast<std::size_t>(FIELD_CODECS[i].kind) != i)
            return false;
    return true;
}
static_assert(rows_in_kind_order(), "FIELD_CODECS has one row a kind, in the order of field_kind");

const field_codec& codec_of(field_kind kind)
{
    // A value outside the enumerators makes at() throw rather than read past the table.
    return FIELD_CODECS.at(static_cast<std::size_t>(kind));
}

} // namespace

bool read_field(field_kind kind, byte_order order, std::span<const std::uint8_t> bytes, field_value& value)
{
    return codec_of(kind).read(order, bytes, value);
}

bool write_field(field_kind kind, byte_order order, const field_value& value, byte_writer& writer)
{
    return codec_of(kind).write(order, value, writer);
}

// The vector is grown before the writer is set on it, so the field has its room: with a u16
// already in place, a 5-byte name starts at 2 and the size goes from 2 to 7. Growing may move the
// storage, so value.bytes must not view this same vector.
void append_field(field_kind kind, byte_order order, const field_value& value, std::vector<std::uint8_t>& bytes)
{
    const std::size_t start = bytes.size();
    const std::size_t length = field_length(kind) != 0 ? field_length(kind) : value.bytes.size();
    bytes.resize(start + length);
    byte_writer writer{bytes, start};
    // A field that cannot be written, such as an address of the wrong length, is cut off again,
    // leaving the earlier fields intact. The caller is not told.
    const bool written = write_field(kind, order, value, writer);
    if (!written)
        bytes.resize(start);
}

// The name writer is called for names alone; numbers and addresses ignore it.
void append_field_text(field_kind kind, const field_value& value, name_text_writer name_text, std::string& text)
{
    codec_of(kind).show(value, name_text, text);
}

// The kind alone picks the reader; the mnemonic and label serve the fault text. Each call appends
// at the end of rdata, so fields must be read in layout order. The fault is set only on failure.
bool read_field_text(const rdata_field& field, std::string_view mnemonic, std::string_view text,
                     const record_text_syntax& syntax, byte_order order, std::vector<std::uint8_t>& rdata,
                     std::string& fault)
{
    return codec_of(field.kind).read_text(field, mnemonic, text, syntax, order, rdata, fault);
}
