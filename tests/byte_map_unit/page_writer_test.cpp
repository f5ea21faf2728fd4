// The page written section by section: the same page as render_page's of
// the same sections, however many; an empty page; a writer used out of
// order refuses rather than writing; a failed write is reported at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "descriptor.h"
#include "gtest_helpers.h"
#include "page.h"

namespace {

using test_helpers::bytes;
using test_helpers::hex;

std::string written_by_sections(const map_page& page)
{
    unique_file file(std::tmpfile());
    EXPECT_NE(file, nullptr);
    page_writer writer;
    EXPECT_TRUE(begin_page(writer, file.get(), {page.title, page.preface}));
    for (const map_section& section : page.sections)
        EXPECT_TRUE(add_section(writer, section));
    EXPECT_TRUE(end_page(writer));
    return test_helpers::stream_text(file.get());
}

// The reply to host.stu. A of the sample table.
const bytes SAMPLE_REPLY = hex("0000 8180 0001 0002 0000 0000 0468 6f73 7403 7374 7500 0001 0001"
                               "c00c 0001 0001 0000 012c 0004 0a00 0001"
                               "c00c 0001 0001 0000 012c 0004 0a00 0002");

// Sections of every sort: replies side by side with a difference and a
// line linking into the second, messages cut short (the unread mark of the
// legend), DHCP bytes (other kinds), outside text to escape. Enough of them
// that the sections and their data pass through the temporary files many
// times, and the strings and shapes are shared across them.
map_page mixed_page(std::size_t sections)
{
    map_page page;
    page.title = "Byte map of <a> & b";
    page.preface = {"first line", "second <line>"};
    for (std::size_t i = 0; i < sections; ++i) {
        map_section& section = page.sections.emplace_back();
        section.heading = std::to_string(i + 1) + ". section <" + std::to_string(i % 7) + ">";
        switch (i % 4) {
        case 0: {
            bytes received = SAMPLE_REPLY;
            received[35] = static_cast<std::uint8_t>(i);
            map_message reply = map_dns_message("received", received);
            mark_differences(reply, SAMPLE_REPLY);
            section.lines.push_back({"FAIL ttl " + std::to_string(i), "fail", 1, "answer 1 ttl"});
            section.messages.push_back(map_dns_message("reference", SAMPLE_REPLY));
            section.messages.push_back(std::move(reply));
            break;
        }
        case 1:
            section.lines.push_back({"NOTE cut", "note", std::nullopt, ""});
            section.messages.push_back(
                map_dns_message("cut", bytes(SAMPLE_REPLY.begin(), SAMPLE_REPLY.begin() + 12 + i % 30)));
            break;
        case 2:
            section.messages.push_back(map_dhcp_message("dhcp", bytes(240 + i % 50, static_cast<std::uint8_t>(i))));
            break;
        default:
            break; // a section with no message
        }
    }
    return page;
}

TEST(PageWriter, SectionBySectionEqualsTheWholeRender)
{
    for (std::size_t sections : {1u, 5u, 600u}) {
        const map_page page = mixed_page(sections);
        const std::string whole = render_page(page);
        const std::string streamed = written_by_sections(page);
        EXPECT_EQ(streamed.size(), whole.size()) << sections;
        EXPECT_TRUE(streamed == whole) << sections;
    }
    // The largest page is many times the room kept in memory for sections.
    EXPECT_GT(render_page(mixed_page(600)).size(), 4u << 16);
}

TEST(PageWriter, EmptyPageIsAWholePage)
{
    map_page page;
    page.title = "nothing";
    const std::string streamed = written_by_sections(page);
    EXPECT_EQ(streamed, render_page(page));
    EXPECT_TRUE(streamed.starts_with("<!DOCTYPE html>\n"));
    EXPECT_EQ(streamed.find("<section>"), std::string::npos);
    EXPECT_NE(streamed.find("id=\"map-data\">{\"m\":[],\"h\":[],\"s\":[],\"t\":["), std::string::npos);
    EXPECT_TRUE(streamed.ends_with("</html>\n"));
}

TEST(PageWriter, OutOfOrderUseWritesNothing)
{
    const map_section section{"s", {}, {map_dns_message("m", SAMPLE_REPLY)}};
    page_writer unbegun;
    EXPECT_FALSE(add_section(unbegun, section));
    EXPECT_FALSE(end_page(unbegun));
    EXPECT_EQ(page_message_count(unbegun), 0u);

    unique_file file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    page_writer writer;
    ASSERT_TRUE(begin_page(writer, file.get(), {"t", {}}));
    ASSERT_TRUE(add_section(writer, section));
    ASSERT_TRUE(end_page(writer));
    const std::string ended = test_helpers::stream_text(file.get());
    EXPECT_FALSE(add_section(writer, section));
    EXPECT_FALSE(end_page(writer));
    EXPECT_EQ(test_helpers::stream_text(file.get()), ended);
    EXPECT_EQ(page_message_count(writer), 1u);
    EXPECT_EQ(ended, render_page({"t", {}, {section}}));
}

TEST(PageWriter, FailedWriteIsReportedAtTheEnd)
{
    unique_file full(std::fopen("/dev/full", "w"));
    ASSERT_NE(full, nullptr);
    page_writer writer;
    begin_page(writer, full.get(), {"t", {}});
    const map_page page = mixed_page(40);
    for (const map_section& section : page.sections)
        add_section(writer, section);
    EXPECT_FALSE(end_page(writer));
}

// Where no temporary file can be made, the page is refused at its start,
// and nothing is written on the stream.
TEST(PageWriter, NoRoomForTheSectionsIsRefusedAtTheStart)
{
    const char* kept = std::getenv("TMPDIR");
    const std::string before = kept != nullptr ? kept : "";
    ::setenv("TMPDIR", "/nonexistent-folder-of-the-test", 1);
    unique_file file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    page_writer writer;
    EXPECT_FALSE(begin_page(writer, file.get(), {"t", {}}));
    EXPECT_FALSE(add_section(writer, {"s", {}, {map_dns_message("m", SAMPLE_REPLY)}}));
    EXPECT_FALSE(end_page(writer));
    EXPECT_NE(page_error(writer), 0);
    EXPECT_EQ(test_helpers::stream_text(file.get()), "");
    if (kept != nullptr)
        ::setenv("TMPDIR", before.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
