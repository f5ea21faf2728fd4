// Outside text (names, labels, logins, file names, headings) as the page
// writes it: in HTML text and attribute values, and in the data the page's
// script reads. Any bytes at all: what is not UTF-8, and the characters
// HTML forbids in its input stream, become U+FFFD.
#pragma once

#include <string>
#include <string_view>

// `text` for HTML text or a quoted attribute value: & < > " ' as character
// references.
void append_html_text(std::string& out, std::string_view text);
std::string html_text(std::string_view text);

// `text` as a JSON string, quotes included, that may stand inside a
// <script> element: < > & are written \u003c \u003e \u0026, so that no
// text can end the element ("</script>") or open a comment ("<!--") there.
void append_json_string(std::string& out, std::string_view text);
