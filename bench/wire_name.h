// The benchmark programs' one helper in common: the question's name, given
// as dotted text on their command lines, in the wire form they compare with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Dotted text into length-prefixed labels with the terminating zero.
inline std::vector<std::uint8_t> wire_name(std::string_view dotted)
{
    std::vector<std::uint8_t> out;
    while (!dotted.empty()) {
        const std::size_t dot = std::min(dotted.find('.'), dotted.size());
        if (dot > 0) {
            out.push_back(static_cast<std::uint8_t>(dot));
            out.insert(out.end(), dotted.begin(), dotted.begin() + static_cast<std::ptrdiff_t>(dot));
        }
        dotted.remove_prefix(std::min(dot + 1, dotted.size()));
    }
    out.push_back(0);
    return out;
}
