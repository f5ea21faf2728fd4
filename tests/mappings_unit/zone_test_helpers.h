// What the mappings tool's unit tests share: record text compiled, or a
// test failure that shows the text and the error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zone_reader.h"

inline std::vector<std::uint8_t> compile_ok(std::string_view text)
{
    std::string error;
    const auto image = compile_records(text, "records.zone", error);
    EXPECT_TRUE(image.has_value()) << text << " -> " << error;
    return image.value_or(std::vector<std::uint8_t>{});
}

// One text and what it must give.
struct good_line {
    std::string line;
    std::string bytes;
};
