// The temporary name beside a file, kept within NAME_MAX.
#include "temporary_name.h"

#include <climits>
#include <string_view>

namespace {

constexpr std::string_view SUFFIX = ".tmp.XXXXXX";

} // namespace

std::string temporary_template(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(base);
    // The name itself is at most NAME_MAX bytes (the system refuses a longer
    // one before it is written), so the cut leaves it at least NAME_MAX - 11.
    constexpr std::size_t room = NAME_MAX - SUFFIX.size();
    if (name.size() > room)
        name.resize(room);
    return path.substr(0, base) + name + std::string(SUFFIX);
}
