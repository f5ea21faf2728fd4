// The page writer: outside text escaped wherever it lands (HTML text, the
// script's data), the frame of a valid page, the notes of a message cut
// short or differing, and the lines' links to fields.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "gtest_helpers.h"
#include "page.h"

namespace {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

std::size_t count(std::string_view text, std::string_view piece)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1))
        ++found;
    return found;
}

// A query whose one question's name is the label `label` (then the root),
// type A class IN.
bytes query_for_label(std::string_view label)
{
    bytes name = {static_cast<std::uint8_t>(label.size())};
    name.insert(name.end(), label.begin(), label.end());
    name.push_back(0);
    return cat({hex("1234 0100 0001 0000 0000 0000"), name, hex("0001 0001")});
}

map_page page_of(const std::string& title, map_section section)
{
    map_page page;
    page.title = title;
    page.sections.push_back(std::move(section));
    return page;
}

// The reply to host.stu. A of the sample table.
const bytes SAMPLE_REPLY = hex("0000 8180 0001 0002 0000 0000 0468 6f73 7403 7374 7500 0001 0001"
                               "c00c 0001 0001 0000 012c 0004 0a00 0001"
                               "c00c 0001 0001 0000 012c 0004 0a00 0002");

TEST(PageFrame, OneValidDocumentAllInline)
{
    std::string html = render_page(page_of("reply to host.stu. A", {"query", {}, {map_dns_message("reply", SAMPLE_REPLY)}}));
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
    EXPECT_EQ(count(html, "<!DOCTYPE"), 1u);
    EXPECT_EQ(count(html, "<title>reply to host.stu. A</title>"), 1u);
    EXPECT_EQ(count(html, "<section>\n<h2>query</h2>"), 1u);
    EXPECT_EQ(count(html, "class=\"legend\""), 1u);
    // Nothing is loaded from anywhere: no source, no link, no import.
    for (std::string_view loads : {"src=", "<link", "@import", "url(", "http:", "https:", "fetch("})
        EXPECT_EQ(count(html, loads), 0u) << loads;
    EXPECT_TRUE(html.ends_with("</html>\n"));
}

// Text from outside, wherever it lands, stays text: in HTML it is escaped,
// in the script's data no text can end the script element or open a
// comment in it.
TEST(PageText, OutsideTextIsEscapedEverywhere)
{
    map_section section{"query & reply <b>", {{"FAIL </script><script>alert(1)</script>", "fail", std::nullopt, ""}}, {}};
    section.messages.push_back(map_dns_message("label <script>", query_for_label("<script>")));
    section.messages.push_back(map_dns_message("label </script>", query_for_label("</script><!--")));
    std::string html = render_page(page_of("a & b \"quoted\"", section));
    EXPECT_NE(html.find("<title>a &amp; b &quot;quoted&quot;</title>"), std::string::npos);
    EXPECT_NE(html.find("<h2>query &amp; reply &lt;b&gt;</h2>"), std::string::npos);
    EXPECT_NE(html.find("<h3>label &lt;script&gt;</h3>"), std::string::npos);
    // The page's own two script elements, and no other.
    EXPECT_EQ(count(html, "<script"), 2u);
    EXPECT_EQ(count(html, "</script"), 2u);
    EXPECT_EQ(count(html, "<!--"), 0u);
    EXPECT_EQ(count(html, "<b>"), 0u);
    // The label reaches the script's data as JSON escapes.
    EXPECT_NE(html.find("\\u003cscript\\u003e"), std::string::npos);
    EXPECT_NE(html.find("\\u003c/script\\u003e\\u003c!--"), std::string::npos);
}

// Bytes that are not UTF-8, and the controls HTML forbids, become U+FFFD;
// quotes and backslashes in the data are JSON escapes.
TEST(PageText, BrokenTextBecomesReplacementCharacters)
{
    struct text_case {
        const char* label;
        std::string heading;
        std::string shown;
    };
    const text_case cases[] = {
        {"lone_continuation", "a\x80z", "a\xEF\xBF\xBDz"},
        {"cut_sequence", "a\xC3", "a\xEF\xBF\xBD"},
        {"overlong_slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"control", "a\x01z\x7f", "a\xEF\xBF\xBDz\xEF\xBF\xBD"},
        {"c1_control", "\xC2\x85", "\xEF\xBF\xBD"},
        {"utf8_kept", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const text_case& c : cases) {
        std::string html = render_page(page_of("t", {"s", {}, {map_dns_message(c.heading, {})}}));
        EXPECT_NE(html.find("<h3>" + c.shown + "</h3>"), std::string::npos) << c.label;
    }
    map_message message = map_dns_message("m", {});
    message.unread_reason = "a \"quoted\" back\\slash";
    std::string html = render_page(page_of("t", {"s", {}, {message}}));
    EXPECT_NE(html.find("\"a \\\"quoted\\\" back\\\\slash\""), std::string::npos);
}

TEST(PageMessage, CutShortIsNotedWithTheReason)
{
    map_message cut = map_dns_message("cut", bytes(SAMPLE_REPLY.begin(), SAMPLE_REPLY.begin() + 18));
    std::string html = render_page(page_of("t", {"s", {}, {cut}}));
    EXPECT_NE(html.find("<p class=\"unread-note\">not read: " + *cut.unread_reason + "</p>"), std::string::npos);
    EXPECT_EQ(count(html, "<span class=\"key unread\">"), 1u); // in the legend
    std::string whole = render_page(page_of("t", {"s", {}, {map_dns_message("whole", SAMPLE_REPLY)}}));
    EXPECT_EQ(count(whole, "unread-note\">"), 0u);
    EXPECT_EQ(count(whole, "key unread"), 0u);
}

TEST(PageMessage, DifferingBytesAreCountedAndMarked)
{
    bytes received = SAMPLE_REPLY;
    received[34] = 0x0e, received[35] = 0x10; // answer 1 ttl 3600
    map_message reference = map_dns_message("reference", SAMPLE_REPLY);
    map_message reply = map_dns_message("received", received);
    mark_differences(reply, SAMPLE_REPLY);
    std::string html = render_page(page_of("t", {"s", {}, {reference, reply}}));
    EXPECT_NE(html.find("<div class=\"messages side\">"), std::string::npos);
    EXPECT_NE(html.find("<p class=\"diff-note\">2 bytes differ from the reference.</p>"), std::string::npos);
    // The script's data holds the differing run: offset 34, 2 bytes.
    EXPECT_NE(html.find(",[34,2]]"), std::string::npos);
    EXPECT_EQ(count(html, "<span class=\"key diff\">"), 1u);
}

// A line links to the first field of its section's message whose name or
// item it gives, by the message's number on the whole page.
TEST(PageLines, LinkToTheFieldTheyName)
{
    map_page page;
    page.title = "t";
    page.sections.push_back({"first", {}, {map_dns_message("a", SAMPLE_REPLY), map_dns_message("b", SAMPLE_REPLY)}});
    page.sections.push_back({"second",
                             {{"FAIL ttl", "fail", 1, "answer 1 ttl"},
                              {"FAIL rdata", "fail", 0, "answer 2 rdata"},
                              {"FAIL no such field", "fail", 0, "answer 9 ttl"},
                              {"FAIL no such message", "fail", 5, "answer 1 ttl"},
                              {"NOTE plain", "note", std::nullopt, ""}},
                             {map_dns_message("c", SAMPLE_REPLY), map_dns_message("d", SAMPLE_REPLY)}});
    std::string html = render_page(page);
    // answer 1 ttl is field 14 (0-based) of message 1 of the section, the
    // page's message 3; answer 2's rdata address is field 22 of message 2.
    EXPECT_NE(html.find("<li class=\"fail\"><a class=\"line-link\" href=\"#m3-f14\">FAIL ttl</a></li>"),
              std::string::npos);
    EXPECT_NE(html.find("<li class=\"fail\"><a class=\"line-link\" href=\"#m2-f22\">FAIL rdata</a></li>"),
              std::string::npos);
    EXPECT_NE(html.find("<li class=\"fail\">FAIL no such field</li>"), std::string::npos);
    EXPECT_NE(html.find("<li class=\"fail\">FAIL no such message</li>"), std::string::npos);
    EXPECT_NE(html.find("<li class=\"note\">NOTE plain</li>"), std::string::npos);
}

TEST(PageWrite, FailedWriteIsReported)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(write_page(full, page_of("t", {"s", {}, {map_dns_message("m", SAMPLE_REPLY)}})));
    std::fclose(full);
}

} // namespace
