// The record table and the mappings file it is loaded from.
//
// The mappings file is records back to back, no header, numbers little-endian:
//   [owner name, binary format][type u16][ttl u32][rdlength u16][rdata ...]
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One stored record. Numbers are in host order; rdata is laid out as in the
// file (MX preference and SOA numbers still little-endian).
struct resource_record {
    std::vector<std::uint8_t> name; // binary format, terminating zero included
    std::uint16_t type = 0;
    std::uint32_t ttl = 0;
    std::uint16_t rdlength = 0;
    std::vector<std::uint8_t> rdata; // exactly rdlength bytes
};

// The records of the file, in file order.
using record_table = std::vector<resource_record>;

// Loads the mappings file at `path` whole; absent (after a one-line message)
// when it cannot be opened or read or is malformed. With -t every record is
// shown as it loads, between two banners.
std::optional<record_table> build_lookup_table(const char* path);

// Parses a mappings file image. A malformed image is refused whole: the
// byte offset of the bad record and the fault go into `fault` when it is
// given, and otherwise into one "ERROR: " line on standard error.
std::optional<record_table> parse_mappings(std::span<const std::uint8_t> image, std::string* fault = nullptr);

// The parts of an SOA rdata, as stored:
//   [primary name][mailbox name][serial][refresh][retry][expire][minimum]
// the five numbers u32 little-endian.
struct soa_rdata {
    std::span<const std::uint8_t> primary;
    std::span<const std::uint8_t> mailbox;
    std::uint32_t serial = 0;
    std::uint32_t refresh = 0;
    std::uint32_t retry = 0;
    std::uint32_t expire = 0;
    std::uint32_t minimum = 0;
};

// The parts of an MX rdata, as stored: [preference u16 little-endian][exchange name]
struct mx_rdata {
    std::uint16_t preference = 0;
    std::span<const std::uint8_t> exchange;
};

// Split an rdata into its parts; absent (with the fault in words) when it
// does not fit the layout.
std::optional<soa_rdata> read_soa_rdata(std::span<const std::uint8_t> rdata, std::string* fault = nullptr);
std::optional<mx_rdata> read_mx_rdata(std::span<const std::uint8_t> rdata, std::string* fault = nullptr);

// Whether `rdata` fits the layout of a known record type (any rdata fits an
// unknown type); the fault in words when it does not.
bool valid_rdata_layout(std::uint16_t type, std::span<const std::uint8_t> rdata, std::string* fault = nullptr);

// Releases every record's name and rdata.
void free_table(record_table& records);
