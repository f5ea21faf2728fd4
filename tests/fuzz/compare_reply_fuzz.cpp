// Fuzz target: dns-check's comparison of a reply with its reference, and the
// verdict on it, on arbitrary replies.
//
// The input's first byte chooses the reference: below 0x80, the reference
// reply of one query of the battery drawn from the sample records (the
// first byte's value modulo the battery's length), the rest of the input
// being the reply; from 0x80 on, the rest is cut in two, a reply and a
// reference of its own (at least a header, as every reference is). Each
// message is a heap block of exactly its bytes, so that AddressSanitizer
// sees any read past them.
//
// Beyond the sanitizers: a difference is found exactly when the bytes
// differ, never between a message and itself; its description is one line
// that names something, whose got and expected never read the same; and
// the verdict on the reply passes exactly when it
// is one of the query's references.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "battery.h"
#include "compare.h"
#include "fuzz_check.h"
#include "grade.h"
#include "narration.h"
#include "record_table.h"

namespace {

const std::vector<battery_query>& sample_battery()
{
    static const std::vector<battery_query> battery = [] {
        const auto records = build_lookup_table(SAMPLE_MAPPINGS, narration{stderr});
        fuzz_require(records.has_value(), "the sample mappings file " SAMPLE_MAPPINGS " does not load");
        return build_battery(*records, 60);
    }();
    return battery;
}

// A heap copy of exactly `bytes`.
std::vector<std::uint8_t> exact(const std::uint8_t* data, std::size_t size)
{
    return std::vector<std::uint8_t>(data, data + size);
}

void check_difference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& expected)
{
    const auto found = compare_reply(got, expected);
    fuzz_require(found.has_value() == (got != expected), "a difference is found exactly when the bytes differ");
    fuzz_require(!compare_reply(expected, expected).has_value(), "a message differs from itself");
    if (found) {
        const std::string line = describe_difference(*found);
        fuzz_require(!found->what.empty(), "a difference names nothing");
        fuzz_require(line.find('\n') == std::string::npos, "a difference takes more than one line");
        // A line that shows values shows two that read differently: where the
        // bytes differ but their text would not, the text is at fault.
        fuzz_require(found->got.empty() || found->got != found->expected, "a difference shows got equal to expected");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t chooser = data[0];
    ++data;
    --size;
    if (chooser < 0x80) {
        const auto& battery = sample_battery();
        const battery_query& query = battery[chooser % battery.size()];
        const auto got = exact(data, size);
        received_reply reply;
        reply.arrived = true;
        reply.bytes = got;
        reply.sender_address = "127.0.0.1";
        reply.sender_port = 4000;
        const verdict judged = grade_reply(query, reply, 4000, 1).judged;
        const bool is_reference = std::any_of(query.reference.replies.begin(), query.reference.replies.end(),
                                              [&got](const std::vector<std::uint8_t>& r) { return r == got; });
        fuzz_require((judged.result == outcome::pass) == (is_reference && !query.reference.silent),
                     "a reply passes exactly when it is a reference");
        for (const auto& reference : query.reference.replies)
            check_difference(got, reference);
        return 0;
    }
    const std::size_t half = size / 2;
    if (size - half < 12)
        return 0;
    check_difference(exact(data, half), exact(data + half, size - half));
    return 0;
}
