// Outside text (names, labels, logins, file names, headings) in the data
// the page's script reads. (In the page's HTML it is markup_text.h's.)
// Any bytes at all: what is not UTF-8, and the characters HTML forbids in
// its input stream, become U+FFFD.
#pragma once

#include <string>
#include <string_view>

// `text` as a JSON string, quotes included, that may stand inside a
// <script> element: < > & are written \u003c \u003e \u0026, so that no
// text can end the element ("</script>") or open a comment ("<!--") there.
void append_json_string(std::string& out, std::string_view text);
