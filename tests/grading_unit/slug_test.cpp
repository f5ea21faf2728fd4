// Words into hyphenated ids: the form of rule ids (an apostrophe dropped) and
// of query ids (an apostrophe a gap like any other byte).
#include <gtest/gtest.h>

#include <string>

#include "slug.h"

namespace {

TEST(HyphenateWords, WordsInLowerCaseOneHyphenAGap)
{
    struct slug_case {
        std::string text;
        const char* dropped;
        const char* id;
    };
    const slug_case cases[] = {
        {"xid is the DISCOVER's", "'", "xid-is-the-discovers"},
        {"xid is the DISCOVER's", "", "xid-is-the-discover-s"},
        {"a.stu. A", "", "a-stu-a"},
        {"  --leading and trailing--  ", "", "leading-and-trailing"},
        {"1.1.0.127.in-addr.arpa. PTR (loopback)", "", "1-1-0-127-in-addr-arpa-ptr-loopback"},
        {"h\xc3\xa9llo w\\195rld", "", "h-llo-w-195rld"}, // bytes above ASCII part words
        {"...", "", ""},
        {"", "'", ""},
    };
    for (const slug_case& c : cases)
        EXPECT_EQ(hyphenate_words(c.text, c.dropped), c.id) << c.text;
}

} // namespace
