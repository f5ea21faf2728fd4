// Record display: table lines for the table dump, labelled descriptions (and,
// with debug, a hex dump of the record rebuilt in uncompressed wire form) for
// the records of a response.
#include "display.h"

#include <cassert>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_block.h"
#include "byte_reader.h"
#include "domain.h"
#include "field_codec.h"
#include "rdata_layout.h"
#include "record_types.h"

namespace {

// A stored name as dotted text, its unprintable bytes escaped: the table
// comes from a file that anyone may have written.
constexpr name_text_form STORED_NAME{"", "(malformed name)"};

// A stored record that breaks its layout cannot come from the loader; it is
// reported instead of being read past its rdata.
void display_malformed(const narration& out, const resource_record& record)
{
    std::fprintf(out.stream, "ERROR: rdata of record type %u does not fit its layout\n", unsigned{record.type});
}

// "%-31s%02u %-6u%-4u": owner, type, TTL and rdlength, the start of every table line.
void display_table_columns(const narration& out, const resource_record& record)
{
    std::fprintf(out.stream, "%-31s%02u %-6u%-4u", name_text(record.name, STORED_NAME).c_str(),
                 unsigned{record.type}, record.ttl, unsigned{record.rdlength});
}

void display_record_line(const narration& out, const resource_record& record)
{
    std::fprintf(out.stream, "    record: %s (type %u = %s, TTL %u)\n", name_text(record.name, STORED_NAME).c_str(),
                 unsigned{record.type}, qtype(record.type), record.ttl);
}

// A stored name as display_record shows it, for the field codec.
void append_display_name(std::span<const std::uint8_t> name, std::string& text)
{
    text += name_text(name, STORED_NAME);
}

// The text of each field, by its kind's codec: names as dotted text,
// numbers in decimal, addresses in their usual notation.
std::vector<std::string> field_texts(const record_type& type, const rdata_parts& parts)
{
    std::vector<std::string> texts(parts.count);
    for (std::size_t i = 0; i < parts.count; ++i)
        append_field_text(type.fields[i].kind, read_part(type, parts, i, byte_order::stored), append_display_name,
                          texts[i]);
    return texts;
}

// The texts from `first` on, parted by spaces.
std::string joined_texts(const std::vector<std::string>& texts, std::size_t first)
{
    std::string line;
    for (std::size_t i = first; i < texts.size(); ++i)
        line += (line.empty() ? "" : " ") + texts[i];
    return line;
}

// The bytes of rdata that the debug dump shows: a type of fixed fields alone
// shows its fixed bytes, whatever rdlength says; any other, rdlength.
std::size_t dumped_rdata_length(const record_type& type, const resource_record& record)
{
    return fixed_rdata_length(type).value_or(record.rdlength);
}

} // namespace

void display_record(const narration& out, const resource_record& record, bool as_table)
{
    assert(out.stream);
    const record_type* known = find_record_type(record.type);
    if (!known) {
        std::fprintf(out.stream, "ERROR: Unsupported record type %u\n", unsigned{record.type});
        return;
    }
    rdata_parts split;
    std::string unused_fault; // a malformed rdata is shown as such below
    const rdata_parts* parts = split_rdata(*known, record.rdata, &split, unused_fault) ? &split : nullptr;
    if (!parts) {
        display_malformed(out, record);
        return;
    }
    const std::vector<std::string> texts = field_texts(*known, *parts);

    if (as_table) {
        // The fields parted by spaces; an MX record shows its exchange alone.
        display_table_columns(out, record);
        std::fprintf(out.stream, "%s\n", joined_texts(texts, record.type == TYPE_MX ? 1 : 0).c_str());
        return;
    }
    if (out.debug)
        display_rebuilt_record(out, record, dumped_rdata_length(*known, record));
    display_record_line(out, record);
    switch (record.type) {
    case TYPE_MX:
        // preference, exchange
        std::fprintf(out.stream, "    rdata : %s (preference %s)\n\n", texts[1].c_str(), texts[0].c_str());
        return;
    case TYPE_SOA:
        // primary, mailbox, serial, refresh, retry, expire, minimum
        std::fprintf(out.stream,
                     "    rdata : primary = %s\n            mailbox = %s\n"
                     "            expire  = %s seconds until not authoritative\n"
                     "            minimum = %s seconds for minimum TTL\n"
                     "            refresh = %s seconds until refresh needed\n"
                     "            retry   = %s seconds after failed refresh\n            serial  = %s\n",
                     texts[0].c_str(), texts[1].c_str(), texts[5].c_str(), texts[6].c_str(), texts[3].c_str(),
                     texts[4].c_str(), texts[2].c_str());
        std::fprintf(out.stream, "\n");
        return;
    }
    // Any other type shows its fields parted by spaces: a type of one field,
    // that field alone.
    std::fprintf(out.stream, "    rdata : %s\n\n", joined_texts(texts, 0).c_str());
}

void display_rebuilt_record(const narration& out, const resource_record& record, std::size_t rdata_bytes)
{
    // [owner name][type][class][ttl][stored rdlength][first rdata_bytes of rdata]
    // all big-endian but for the rdata, which is shown as stored except for the
    // MX preference, shown as it goes on the wire.
    const std::size_t shown = std::min(rdata_bytes, record.rdata.size());
    std::vector<std::uint8_t> rebuilt(record.name.size() + 10 + shown, 0);
    byte_writer writer{rebuilt};
    write_bytes(writer, record.name);
    write_u16_be(writer, record.type);
    write_u16_be(writer, CLASS_IN);
    write_u32_be(writer, record.ttl);
    write_u16_be(writer, record.rdlength);
    const std::size_t rdata_start = writer.position;
    write_bytes(writer, std::span(record.rdata).first(shown));
    if (record.type == TYPE_MX && shown >= 2)
        std::swap(rebuilt[rdata_start], rebuilt[rdata_start + 1]);
    print_byte_block(out.stream, rebuilt);
}
