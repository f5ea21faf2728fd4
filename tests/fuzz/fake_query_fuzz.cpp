// Fuzz target: no-server mode's DOMAIN text through convert_domain, the
// lookup and the response builder, over the sample records.
//
// The input is the command line's part, laid out as
//   [XID u16 big-endian][type selector][DOMAIN text ...]
// the selector picking one of the seven types that the command line lets
// through, the text ending at its first zero byte as an argument does. The
// query is put together as the program flow does it. Names from DOMAIN may
// hold labels over 63 bytes by design, so beyond the sanitizers only the
// 512-byte bound of the response is checked.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "byte_reader.h"
#include "domain.h"
#include "fuzz_check.h"
#include "lookup.h"
#include "message.h"
#include "record_table.h"
#include "response.h"

namespace {

constexpr std::array<std::uint16_t, 7> TYPES{TYPE_A, TYPE_NS, TYPE_CNAME, TYPE_SOA, TYPE_PTR, TYPE_MX, TYPE_AAAA};

const record_table& sample_records()
{
    static const record_table records = [] {
        auto loaded = build_lookup_table(SAMPLE_MAPPINGS, narration{stderr});
        fuzz_require(loaded.has_value(), "the sample mappings file " SAMPLE_MAPPINGS " does not load");
        return std::move(*loaded);
    }();
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const record_table& records = sample_records();
    const narration no_server_traced{stderr, true, false, true};
    if (size < 3)
        return 0;
    const auto xid = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const std::uint16_t type = TYPES[data[2] % TYPES.size()];
    std::string_view domain(reinterpret_cast<const char*>(data + 3), size - 3);
    domain = domain.substr(0, domain.find('\0'));

    // The program flow's own steps: a name too long for the buffer is cut
    // so that the question ends at its last byte.
    const std::vector<std::uint8_t> converted = convert_domain(domain, no_server_traced);
    const auto name = terminated_name(converted);
    message_buffer buffer{};
    write_header(buffer, dns_header{xid, FLAG_RD, 1, 0, 0, 0});
    const std::size_t name_length = std::min(name.size(), BUFFER_LENGTH - HEADER_LENGTH - QUESTION_FIELDS_LENGTH);
    byte_writer writer{buffer, HEADER_LENGTH};
    fuzz_require(write_bytes(writer, name.first(name_length)) && write_u16_be(writer, type) &&
                     write_u16_be(writer, CLASS_IN),
                 "the fake query does not fit the buffer");
    const std::size_t question_end = writer.position;

    const lookup_result result = lookup(records, name, type, 1);
    const std::size_t length = build_response(buffer, question_end, type, result, no_server_traced);
    fuzz_require(length <= BUFFER_LENGTH, "response longer than 512 bytes");
    return 0;
}
