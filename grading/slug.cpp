// Words into a hyphenated id.
#include "slug.h"

namespace {

// Builds an id in one pass: a separator only sets a flag, and the next kept character writes the
// hyphen, so none trails.
bool is_letter_or_digit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

std::string hyphenate_words(std::string_view text, std::string_view dropped)
{
    std::string out;
    bool gap = false;
    for (const char c : text) {
        if (dropped.find(c) != std::string_view::npos)
            continue;
        if (!is_letter_or_digit(c)) {
            gap = true;
            continue;
        }
        // Separators before the first kept character add no hyphen.
        if (gap && !out.empty())
            out += '-';
        gap = false;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}
