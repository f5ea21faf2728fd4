// The loader on a damaged mappings file: the sample file cut short at every
// offset, and with every single byte changed to each of 0x00, 0x01, 0x3f,
// 0x40, 0xc0, 0xff and its own value plus one. Each image is either loaded
// whole (its records tile the image from its first byte to its last, each
// fitting its layout) or refused with the offset of the record at which the
// reading failed, the records before that offset loading whole on their own.
// A refusal never leaves part of a table to answer from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "rdata_layout.h"
#include "record_table.h"
#include "test_support.h"
#include "zone_reader.h"

namespace {

using namespace test_support;

// data/sample.zone, beside tests/fixtures in the source tree.
bytes sample_image()
{
    const std::string path = std::string(FIXTURE_DIR) + "/../../data/sample.zone";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const auto image = compile_records(text.str(), "sample.zone", error);
    EXPECT_TRUE(image.has_value()) << error;
    return image.value_or(bytes{});
}

// Where the record of `entry` ends in the image.
std::size_t record_end(const record_table& table, const record_entry& entry)
{
    return std::size_t{entry.offset} + entry.name_length + RECORD_FIXED_LENGTH + get_record(table, entry).rdlength;
}

// Where each record of a loaded table begins, and where the last one ends.
std::vector<std::size_t> record_bounds(const record_table& table)
{
    std::vector<std::size_t> bounds;
    std::size_t end = 0;
    for (const record_entry& entry : table.entries) {
        bounds.push_back(entry.offset);
        end = record_end(table, entry);
    }
    bounds.push_back(end);
    return bounds;
}

// A loaded table covers its whole image: the records stand back to back from
// byte 0 to the last byte, each with a well-formed name and an rdata that
// fits its type.
void expect_whole(const record_table& table, const std::string& what)
{
    std::size_t next = 0;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const record_entry& entry = table.entries[i];
        ASSERT_EQ(entry.offset, next) << what << ": record " << i << " does not follow the one before";
        const resource_record r = get_record(table, entry);
        std::string fault;
        EXPECT_EQ(measure_name(r.name, fault), r.name.size()) << what << ": record " << i;
        EXPECT_TRUE(valid_rdata_layout(r.type, r.rdata, fault)) << what << ": record " << i;
        next = record_end(table, entry);
    }
    EXPECT_EQ(next, table.image.size()) << what << ": the records do not reach the end of the image";
}

class DamagedSample : public testing::Test {
protected:
    void SetUp() override
    {
        image_ = sample_image();
        ASSERT_FALSE(image_.empty());
        std::string fault;
        const auto table = parse_mappings(image_, fault);
        ASSERT_TRUE(table.has_value());
        bounds_ = record_bounds(*table);
        ASSERT_EQ(bounds_.back(), image_.size());
    }

    // Loads `image`; whole, or refused at an offset before which the image
    // loads whole. Gives that offset, or absent when the image loaded.
    static std::optional<std::size_t> verdict(const bytes& image, const std::string& what)
    {
        std::string fault;
        const auto table = parse_mappings(image, fault);
        if (table) {
            EXPECT_TRUE(fault.empty()) << what;
            expect_whole(*table, what);
            return std::nullopt;
        }
        std::smatch match;
        static const std::regex REFUSAL("record at byte ([0-9]+): .+");
        if (!std::regex_match(fault, match, REFUSAL)) {
            ADD_FAILURE() << what << ": refused without the offset: " << fault;
            return 0;
        }
        const std::size_t offset = std::stoul(match[1].str());
        EXPECT_LT(offset, image.size()) << what;
        const bytes before(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::min(offset, image.size())));
        std::string prefix_fault;
        const auto prefix = parse_mappings(before, prefix_fault);
        EXPECT_TRUE(prefix.has_value()) << what << ": the records before byte " << offset << " do not load";
        if (prefix)
            expect_whole(*prefix, what + ", before the refused record");
        return offset;
    }

    bytes image_;
    std::vector<std::size_t> bounds_; // each record's first byte, then the end of the image
};

// Cut at a record boundary the file loads whole with the records before the
// cut; cut inside a record it is refused at that record's first byte.
TEST_F(DamagedSample, CutShortAtEveryOffset)
{
    for (std::size_t length = 0; length < image_.size(); ++length) {
        const bytes cut(image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(length));
        const std::string what = "cut to " + std::to_string(length) + " bytes";
        const auto refused_at = verdict(cut, what);
        // The last record that begins before the cut.
        std::size_t start = 0;
        for (const std::size_t bound : bounds_)
            if (bound < length)
                start = bound;
        const bool at_boundary = std::find(bounds_.begin(), bounds_.end(), length) != bounds_.end();
        if (at_boundary)
            EXPECT_FALSE(refused_at.has_value()) << what << ": refused at byte " << refused_at.value_or(0);
        else
            EXPECT_EQ(refused_at, std::optional<std::size_t>(start)) << what;
        if (::testing::Test::HasFailure())
            return;
    }
}

// One byte changed: loaded whole or refused; a refusal never names a record
// that lies wholly before the changed byte, since those records are intact.
TEST_F(DamagedSample, EveryByteChangedToEachValue)
{
    std::size_t loaded = 0;
    std::size_t refused = 0;
    for (std::size_t at = 0; at < image_.size(); ++at) {
        const std::uint8_t original = image_[at];
        for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x3f},
                                         std::uint8_t{0x40}, std::uint8_t{0xc0}, std::uint8_t{0xff},
                                         static_cast<std::uint8_t>(original + 1)}) {
            if (value == original)
                continue;
            bytes changed = image_;
            changed[at] = value;
            char what[64];
            std::snprintf(what, sizeof what, "byte %zu changed from 0x%02x to 0x%02x", at, original, value);
            const auto refused_at = verdict(changed, what);
            if (refused_at) {
                ++refused;
                // The records wholly before the changed byte are not at fault.
                std::size_t holder = 0;
                for (const std::size_t bound : bounds_)
                    if (bound <= at)
                        holder = bound;
                EXPECT_GE(*refused_at, holder) << what;
            } else {
                ++loaded;
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
    // Both verdicts occur: addresses and TTLs take any value, names and
    // lengths do not.
    EXPECT_GT(loaded, 0u);
    EXPECT_GT(refused, 0u);
}

} // namespace
