// Fuzz target: the mappings loader on arbitrary file images, and the lookup
// and response builder over whatever table it accepts.
//
// Beyond the sanitizers: an accepted image is the table's records written
// back to back, byte for byte (loaded whole, nothing skipped or changed); a
// refused one names the byte offset of a record inside the image. A query
// for the first record's owner name and type (A for a type the simulator
// does not know), its XID the low 16 bits of that record's TTL, is answered
// by a response of at most 512 bytes that the walker of dns_walk.h reads as a
// well-formed message. The same answer comes from the loader's own pass over
// that question (lookup_early). The loader's fast paths agree with the
// general ones on the input's bytes: the name walk that tests eight label
// bytes at once with the walk that says why, from each of the first offsets,
// and the common layouts accepted directly with the table of fields. The
// field codecs take the input's rdata to the other byte order and back
// unchanged.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "dns_walk.h"
#include "domain.h"
#include "fuzz_check.h"
#include "lookup.h"
#include "message.h"
#include "rdata_layout.h"
#include "record_table.h"
#include "response.h"

namespace {

// Every line of the narration is made: each loaded record is shown, and
// each record of the answer described with its dump.
const narration EVERY_LINE{stderr, true, true, true};

// The table in the mappings layout again:
//   [owner name][type u16 LE][ttl u32 LE][rdlength u16 LE][rdata]
std::vector<std::uint8_t> write_back(const record_table& records)
{
    std::vector<std::uint8_t> image;
    for (const record_entry& entry : records.entries) {
        const resource_record record = get_record(records, entry);
        fuzz_require(record.rdata.size() == record.rdlength, "a record's rdata is not rdlength bytes");
        image.insert(image.end(), record.name.begin(), record.name.end());
        for (const unsigned value : {unsigned{record.type}, record.ttl & 0xFFFFu, record.ttl >> 16,
                                     unsigned{record.rdlength}}) {
            image.push_back(static_cast<std::uint8_t>(value));
            image.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        image.insert(image.end(), record.rdata.begin(), record.rdata.end());
    }
    return image;
}

void check_refusal(std::span<const std::uint8_t> image, const std::string& fault)
{
    const std::string lead = "record at byte ";
    fuzz_require(fault.starts_with(lead), "a refusal does not name a record's offset: " + fault);
    const std::size_t end = fault.find(':', lead.size());
    fuzz_require(end != std::string::npos && end > lead.size(), "a refusal does not name a record's offset: " + fault);
    const unsigned long long offset = std::stoull(fault.substr(lead.size(), end - lead.size()));
    fuzz_require(offset < image.size(), "a refusal names an offset outside the image: " + fault);
}

// The lists of a result as positions in the table.
std::vector<std::size_t> positions(const record_table& records, const record_list& list)
{
    std::vector<std::size_t> out;
    for (const record_entry* entry : list)
        out.push_back(static_cast<std::size_t>(entry - records.entries.data()));
    return out;
}

// The loader's pass over the same question finds what the lookup's passes do.
void check_early_lookup(const record_table& records, std::span<const std::uint8_t> name, std::uint16_t type,
                        const lookup_result& passes)
{
    early_matches early;
    early.query = terminated_name(name);
    early.type = type;
    std::string fault;
    const auto again = parse_mappings(std::span<const std::uint8_t>(records.image), fault, {}, &early);
    fuzz_require(again.has_value(), "an image loads once and not twice");
    const lookup_result found = lookup_early(*again, early);
    fuzz_require(positions(*again, found.answers) == positions(records, passes.answers) &&
                     positions(*again, found.additional) == positions(records, passes.additional) &&
                     positions(*again, found.authority) == positions(records, passes.authority) &&
                     found.name_found == passes.name_found,
                 "the loader's pass over the question and the lookup's passes disagree");
}

// The field codecs on rdata of a known type: whatever splits in one byte
// order goes to the other and back unchanged, and what goes to the mappings
// file's order is an rdata that the loader accepts.
void check_codec_round_trip(const record_type& type, std::span<const std::uint8_t> rdata)
{
    std::vector<std::uint8_t> there;
    std::vector<std::uint8_t> back;
    std::string fault;
    if (convert_rdata(type, rdata, byte_order::wire, byte_order::stored, there, fault)) {
        fuzz_require(valid_rdata_layout(type.code, there, fault), "wire rdata converted to the file's order does not load");
        fuzz_require(convert_rdata(type, there, byte_order::stored, byte_order::wire, back, fault) &&
                         std::ranges::equal(back, rdata),
                     "wire rdata does not come back from the file's order unchanged");
    }
    if (convert_rdata(type, rdata, byte_order::stored, byte_order::wire, there, fault))
        fuzz_require(convert_rdata(type, there, byte_order::wire, byte_order::stored, back, fault) &&
                         std::ranges::equal(back, rdata),
                     "stored rdata does not come back from the wire's order unchanged");
}

// The fast paths against the general ones on the input's bytes.
void check_fast_paths(std::span<const std::uint8_t> bytes)
{
    for (std::size_t start = 0; start < std::min<std::size_t>(bytes.size(), 16); ++start) {
        const auto from = bytes.subspan(start);
        std::string why;
        fuzz_require(measure_name_fast(from) == measure_name_in_words(from, why),
                     "the fast name walk and the walk that says why disagree");
    }
    if (bytes.empty())
        return;
    // The first byte picks a type, most of them common; the rest is the rdata.
    constexpr std::uint16_t TYPES[] = {TYPE_A, TYPE_NS, TYPE_CNAME, TYPE_SOA, TYPE_PTR, TYPE_MX, TYPE_AAAA, 99};
    const std::uint16_t type = TYPES[bytes[0] % std::size(TYPES)];
    const auto rdata = bytes.subspan(1);
    const record_type* known = find_record_type(type);
    std::string fault;
    const bool general = !known || split_rdata(*known, rdata, nullptr, fault);
    const bool common = type != TYPE_SOA && known;
    fuzz_require(accept_common_layout(type, rdata) == (common && general),
                 "the common layouts accepted directly and the table of fields disagree");
    if (known)
        check_codec_round_trip(*known, rdata);
}

void answer_first_record(const record_table& records)
{
    const resource_record first = get_record(records, records.entries.front());
    const std::uint16_t type = known_type(first.type) ? first.type : TYPE_A;
    const auto xid = static_cast<std::uint16_t>(first.ttl);

    //   [header: xid, flags RD, qdcount 1][name][QTYPE][QCLASS IN]
    message_buffer buffer{};
    write_header(buffer, dns_header{xid, FLAG_RD, 1, 0, 0, 0});
    byte_writer writer{buffer, HEADER_LENGTH};
    fuzz_require(write_bytes(writer, first.name) && write_u16_be(writer, type) && write_u16_be(writer, CLASS_IN),
                 "a loaded owner name does not fit a question");
    const std::size_t question_end = writer.position;

    const lookup_result result = lookup(records, first.name, type, 1);
    check_early_lookup(records, first.name, type, result);
    const std::size_t length = build_response(buffer, question_end, type, result, EVERY_LINE);
    fuzz_require(length <= BUFFER_LENGTH, "response longer than 512 bytes");
    const std::string fault = walk_message(std::span(buffer).first(length));
    fuzz_require(fault.empty(), "malformed response: " + fault);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> image(data, size);
    check_fast_paths(image);

    std::string fault;
    auto records = parse_mappings(image, fault, EVERY_LINE);
    if (!records) {
        check_refusal(image, fault);
        return 0;
    }
    fuzz_require(write_back(*records) == std::vector<std::uint8_t>(image.begin(), image.end()),
                 "the loaded table is not the image");
    if (!records->entries.empty())
        answer_first_record(*records);
    return 0;
}
