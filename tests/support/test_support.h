// Helpers shared by the unit tests: byte strings built by hand, a dotted-name
// encoder of the tests' own, record tables made from record text, queries
// placed in a message buffer, and standard output and standard error captured
// around a call.
//
// The byte builders of the first section never call the code under test, so
// that a test that builds its expectations with them does not lean on what it
// checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain.h"
#include "gtest_helpers.h"
#include "message.h"
#include "record_table.h"
#include "zone_reader.h"

namespace test_support {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

// --- bytes built by hand -----------------------------------------------------

// Dotted text into binary format (RFC 1035 section 3.1): plain labels, no
// escapes, empty pieces between dots dropped, the zero byte at the end.
inline bytes wire(std::string_view dotted)
{
    bytes out;
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t dot = dotted.find('.', start);
        if (dot == std::string_view::npos)
            dot = dotted.size();
        if (dot > start) {
            out.push_back(static_cast<std::uint8_t>(dot - start));
            out.insert(out.end(), dotted.begin() + static_cast<std::ptrdiff_t>(start),
                       dotted.begin() + static_cast<std::ptrdiff_t>(dot));
        }
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

// `n` labels of 63 'a' bytes, then one label of `last` 'b' bytes (none if 0),
// then the zero byte: a name of 64 n + (last ? last + 1 : 0) + 1 bytes.
inline bytes long_labels_name(std::size_t n, std::size_t last)
{
    bytes b;
    for (std::size_t i = 0; i < n; ++i) {
        b.push_back(63);
        b.insert(b.end(), 63, 'a');
    }
    if (last) {
        b.push_back(static_cast<std::uint8_t>(last));
        b.insert(b.end(), last, 'b');
    }
    b.push_back(0);
    return b;
}

// Numbers little-endian, as the mappings file stores them.
inline bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

inline bytes le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// --- record tables from record text ------------------------------------------

// The table that quorin would load from the mappings file compiled from
// `text` by the mappings tool's own compiler; `file_name` only names the text
// in error messages. Empty, with a test failure, if either step refuses it.
inline record_table compile_table(const std::string& text, const std::string& file_name)
{
    std::string error;
    const auto image = compile_records(text, file_name, error);
    EXPECT_TRUE(image.has_value()) << error;
    if (!image)
        return {};
    std::string fault;
    auto table = parse_mappings(*image, fault);
    EXPECT_TRUE(table.has_value()) << "the compiled image of " << file_name << " does not load";
    return table ? std::move(*table) : record_table{};
}

// The stored record at `index` of a table, read in place.
inline resource_record record_at(const record_table& table, std::size_t index)
{
    return get_record(table, table.entries.at(index));
}

// The bytes that a record's view shows, as a byte string of their own.
inline bytes copy_bytes(std::span<const std::uint8_t> view) { return bytes(view.begin(), view.end()); }

// A record made by hand for the modules that read stored records. Its name
// and rdata are kept until the test program ends, as the table keeps its
// image for the whole run; rdlength is the rdata's size.
inline resource_record make_record(const bytes& name, std::uint16_t type, std::uint32_t ttl, const bytes& rdata)
{
    static std::deque<bytes> kept; // a deque never moves what it holds
    const bytes& stored_name = kept.emplace_back(name);
    const bytes& stored_rdata = kept.emplace_back(rdata);
    return {stored_name, type, ttl, static_cast<std::uint16_t>(rdata.size()), stored_rdata};
}

// The same for a record text file of tests/fixtures.
inline record_table load_fixture(const std::string& file_name)
{
    const std::string path = std::string(FIXTURE_DIR) + "/" + file_name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::stringstream text;
    text << in.rdbuf();
    return compile_table(text.str(), file_name);
}

// --- queries in a message buffer ---------------------------------------------

// The binary form that quorin's own convert_domain gives dotted text,
// terminator included, nothing after it. Unlike `wire` this goes through the
// code under test: it is for names that a test hands in, not for expectations.
inline bytes wire_name(const std::string& text)
{
    const bytes converted = convert_domain(text);
    const auto name = terminated_name(converted);
    return bytes(name.begin(), name.end());
}

// The query as quorin builds it: a header with `xid`, flags 0x0100 (RD) and
// qdcount 1, then the question `name` `qtype` class IN (RFC 1035 section
// 4.1.2), zeros behind it; gives the offset right after QCLASS.
inline std::size_t put_query(message_buffer& buffer, const bytes& name, std::uint16_t qtype, std::uint16_t xid)
{
    buffer.fill(0);
    dns_header header;
    header.xid = xid;
    header.flags = FLAG_RD;
    header.qdcount = 1;
    write_header(buffer, header);
    std::copy(name.begin(), name.end(), buffer.begin() + HEADER_LENGTH);
    std::size_t at = HEADER_LENGTH + name.size();
    buffer[at++] = static_cast<std::uint8_t>(qtype >> 8);
    buffer[at++] = static_cast<std::uint8_t>(qtype);
    buffer[at++] = 0;
    buffer[at++] = 1;
    return at;
}

// --- the record display ------------------------------------------------------

// One line of the table display (-t): the owner left-aligned in 31 columns
// (a longer one is never cut), then the `columns` as given (type in two
// digits, TTL in 6 and rdlength in 4), then the rdata text.
inline std::string table_line(const std::string& owner, const std::string& columns, const std::string& rdata)
{
    std::string padded = owner;
    if (padded.size() < 31)
        padded.append(31 - padded.size(), ' ');
    return padded + columns + rdata + "\n";
}

// --- captured output ---------------------------------------------------------

using test_helpers::capture_output;
using test_helpers::captured_output;
using test_helpers::label_name;

// What `call` writes on standard error.
template <class Call>
std::string capture_stderr(Call&& call)
{
    testing::internal::CaptureStderr();
    std::forward<Call>(call)();
    return testing::internal::GetCapturedStderr();
}

} // namespace test_support
