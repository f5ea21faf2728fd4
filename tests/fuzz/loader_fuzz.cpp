// Fuzz target: the mappings loader on arbitrary file images, and the lookup
// and response builder over whatever table it accepts.
//
// Beyond the sanitizers: an accepted image is the table's records written
// back to back, byte for byte (loaded whole, nothing skipped or changed); a
// refused one names the byte offset of a record inside the image. A query
// for the first record's owner name and type (A for a type the simulator
// does not know), its XID the low 16 bits of that record's TTL, is answered
// by a response of at most 512 bytes that the walker of dns_walk.h reads as a
// well-formed message.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "dns_walk.h"
#include "domain.h"
#include "fuzz_check.h"
#include "lookup.h"
#include "message.h"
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
    const std::size_t length = build_response(buffer, question_end, type, result, EVERY_LINE);
    fuzz_require(length <= BUFFER_LENGTH, "response longer than 512 bytes");
    const std::string fault = walk_message(std::span(buffer).first(length));
    fuzz_require(fault.empty(), "malformed response: " + fault);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> image(data, size);

    std::string fault;
    auto records = parse_mappings(image, &fault, EVERY_LINE);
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
