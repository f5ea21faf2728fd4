// The table of hardware types, in the order of their numbers.
#include "hardware_type.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr hardware_type hardware_types[] = {
    {1, 6, "Ethernet (10Mb)"}, {6, 6, "IEEE 802 Networks"}, {7, 1, "ARCNET"},
    {15, 2, "Frame Relay"},    {18, 3, "Fibre Channel"},
};

} // namespace

const hardware_type* find_hardware_type(std::uint8_t htype)
{
    const auto found = std::find_if(std::begin(hardware_types), std::end(hardware_types),
                                    [htype](const hardware_type& entry) { return entry.htype == htype; });
    return found == std::end(hardware_types) ? nullptr : found;
}
