// Fuzz target: the mappings tool's reader of record text, and its round trip.
//
// Beyond the sanitizers: text that is refused gets one "FILE:LINE: " message;
// text that compiles gives an image that the server's loader accepts whole,
// and that decompiles to text which compiles to the very same bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "record_table.h"
#include "zone_reader.h"
#include "zone_writer.h"

namespace {

constexpr std::string_view FILE_NAME = "fuzz.zone";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string error;
    const auto image = compile_records(text, FILE_NAME, error);
    if (!image) {
        fuzz_require(error.starts_with(std::string(FILE_NAME) + ":"), "a refusal does not name the line: " + error);
        fuzz_require(error.find('\n') == std::string::npos, "a refusal takes more than one line: " + error);
        return 0;
    }

    std::string fault;
    fuzz_require(parse_mappings(*image, fault).has_value(), "the loader refuses what the tool wrote: " + fault);

    const auto decompiled = decompile_records(*image, error);
    fuzz_require(decompiled.has_value(), "what the tool wrote does not decompile: " + error);
    const auto again = compile_records(*decompiled, FILE_NAME, error);
    fuzz_require(again.has_value(), "decompiled text does not compile: " + error + "\n" + *decompiled);
    fuzz_require(*again == *image, "decompiled text compiles to other bytes:\n" + *decompiled);
    return 0;
}
