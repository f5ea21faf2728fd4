// The draw of the XID 1 answer's root server.
#include "dummy_choice.h"

#include <random>

#include "response.h"

std::size_t choose_dummy_entry()
{
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> entries(0, DUMMY_ENTRY_COUNT - 1);
    return entries(generator);
}
