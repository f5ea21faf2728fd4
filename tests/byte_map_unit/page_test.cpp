// The page writer: what it writes of outside text, and the page's frame.
#include <gtest/gtest.h>

#include <string>

#include "page.h"

namespace {

// A page of one section holding one line of `text`.
map_page page_with_line(const std::string& title, const std::string& text)
{
    map_page page;
    page.title = title;
    page.sections.push_back({"section", {{text, "fail", std::nullopt, ""}}, {}});
    return page;
}

TEST(PageText, OutsideTextIsEscaped)
{
    std::string html = render_page(page_with_line("a & b <i>", "</script><script>alert(1)</script>"));
    EXPECT_NE(html.find("a &amp; b &lt;i&gt;"), std::string::npos);
    EXPECT_EQ(html.find("<i>"), std::string::npos);
    EXPECT_EQ(html.find("alert(1)</script>"), std::string::npos);
}

} // namespace
