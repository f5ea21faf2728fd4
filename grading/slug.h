// Stable ids made from words: the ids of rules and of queries, which reports
// and scripts match on.
#pragma once

#include <string>
#include <string_view>

// `text` as lower-case words joined by hyphens: ASCII letters and digits are
// kept (letters in lower case), every byte of `dropped` is left out as if it
// were not there, and every other run of bytes parts two words by one
// hyphen; none leads or trails. "xid is the DISCOVER's" gives
// "xid-is-the-discovers" with an apostrophe dropped, "xid-is-the-discover-s"
// without.
std::string hyphenate_words(std::string_view text, std::string_view dropped = {});
