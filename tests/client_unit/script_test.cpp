// The command line, the script file, its lines and the fields of a line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_support.h"
#include "script.h"

using namespace client_test;

namespace {

// --- command line ------------------------------------------------------------

struct args_case {
    const char* label;
    std::vector<std::string> args;
    bool accepted;
    const char* script;
    bool debug;
    // All that reaches standard error: getopt's words for a refused option,
    // the program name and the option escaped.
    const char* err = "";
};

const args_case args_cases[] = {
    {"ScriptOnly", {"data/eth-disc"}, true, "data/eth-disc", 0},
    {"DebugFlag", {"-d", "s"}, true, "s", 1},
    {"DebugAfterOperand", {"s", "-d"}, true, "s", 1},
    {"Help", {"-h", "s"}, false, nullptr, 0},
    {"UnknownOption", {"-x", "s"}, false, nullptr, 0, "client: invalid option -- 'x'\n"},
    {"UnknownEscapeByte", {"-\x1b", "s"}, false, nullptr, 0, "client: invalid option -- '\\027'\n"},
    {"UnknownHighByte", {"-\xc3\xa9", "s"}, false, nullptr, 0, "client: invalid option -- '\\195'\n"},
    {"UnknownAfterDebug", {"-d\a", "s"}, false, nullptr, 1, "client: invalid option -- '\\007'\n"},
    {"NoOperand", {}, false, nullptr, 0},
    {"DebugWithoutOperand", {"-d"}, false, nullptr, 1},
    {"TwoOperands", {"a", "b"}, false, nullptr, 0},
};

class Args : public testing::TestWithParam<args_case> {};

TEST_P(Args, AcceptsExactlyOneScript)
{
    const args_case& c = GetParam();
    std::vector<std::string> storage = {"client"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const char* script = nullptr;
    client_settings settings;
    bool accepted = false;
    const auto got = capture_output(
        [&] { accepted = get_args(static_cast<int>(storage.size()), argv.data(), settings, script); });
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.out, "");
    if (c.accepted) {
        EXPECT_STREQ(script, c.script);
    }
    EXPECT_EQ(settings.debug, c.debug);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, Args, testing::ValuesIn(args_cases), label_name{});

TEST(Usage, TwoLinesOnStandardOutput)
{
    const auto got = capture_output(usage);
    EXPECT_EQ(got.out, "client, a DHCP client simulator\nusage: client [-d] SCRIPT\n");
    EXPECT_EQ(got.err, "");
}

// --- the script file ---------------------------------------------------------

class ScriptFile : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/client_script_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        for (const std::string& f : made)
            std::remove(f.c_str());
        rmdir(dir.c_str());
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        made.push_back(path);
        return path;
    }
    std::string dir;
    std::vector<std::string> made;
};

TEST_F(ScriptFile, WholeTextAndOneZeroByte)
{
    const std::string text = std::string("1 1 42:0a1b2c3d4e5f\n\0x", 22);
    const auto got = read_script(write("s", text).c_str());
    ASSERT_TRUE(got.has_value());
    bytes expected(text.begin(), text.end());
    expected.push_back(0);
    EXPECT_EQ(*got, expected);
}

TEST_F(ScriptFile, EmptyFileGivesTheZeroByteAlone)
{
    const auto got = read_script(write("empty", "").c_str());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, bytes{0});
}

TEST_F(ScriptFile, MissingFileNamedWithTheReason)
{
    const std::string path = dir + "/missing";
    const auto got = capture_output([&] { EXPECT_FALSE(read_script(path.c_str()).has_value()); });
    EXPECT_EQ(got.out, "ERROR: cannot read script " + path + ": No such file or directory\n");
    EXPECT_EQ(got.err, "");
}

// The path is the user's own text: shown whole, every byte that is not
// printable ASCII written \DDD, so that none reaches the terminal raw.
TEST_F(ScriptFile, MissingFileNamedEscapedAndWhole)
{
    const std::string name = "\x1b]0;title\a" + std::string(80, 'n') + "\x7f\xff";
    const std::string path = dir + "/" + name;
    const auto got = capture_output([&] { EXPECT_FALSE(read_script(path.c_str()).has_value()); });
    EXPECT_EQ(got.out, "ERROR: cannot read script " + dir + "/\\027]0;title\\007" + std::string(80, 'n') +
                           "\\127\\255: No such file or directory\n");
}

TEST_F(ScriptFile, FolderRefused)
{
    const auto got = capture_output([&] { EXPECT_FALSE(read_script(dir.c_str()).has_value()); });
    EXPECT_EQ(got.out, "ERROR: cannot read script " + dir + ": Is a directory\n");
}

// Runs the test `name` of this program again, alone, as the unprivileged
// uid and gid 65534 (setpriv), and expects it to pass there.
void expect_pass_unprivileged(const std::string& name)
{
    char exe[4096] = {};
    const ssize_t size = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(size, 0);
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups '" + std::string(exe) +
                                "' --gtest_filter=" + name + " 2>&1";
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string output;
    char piece[4096];
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, run)) > 0;)
        output.append(piece, n);
    const int status = pclose(run);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[       OK ] " + name), std::string::npos) << output;
}

TEST_F(ScriptFile, UnreadableFileRefused)
{
    if (geteuid() == 0) {
        // Root reads every file.
        expect_pass_unprivileged("ScriptFile.UnreadableFileRefused");
        return;
    }
    const std::string path = write("locked", "1 1 1:00\n");
    chmod(path.c_str(), 0);
    const auto got = capture_output([&] { EXPECT_FALSE(read_script(path.c_str()).has_value()); });
    EXPECT_EQ(got.out, "ERROR: cannot read script " + path + ": Permission denied\n");
}

// A pipe's write end fed by a thread of its own, in pieces, and closed at the
// end; the read end is opened by name, as a shell gives /dev/stdin or <(...).
class ScriptPipe {
public:
    explicit ScriptPipe(std::string text)
    {
        // A write to a pipe without a reader then fails with EPIPE instead
        // of ending the test program.
        std::signal(SIGPIPE, SIG_IGN);
        int ends[2] = {-1, -1};
        EXPECT_EQ(pipe(ends), 0);
        read_end = ends[0];
        writer = std::thread([text = std::move(text), fd = ends[1]] {
            // Pieces smaller than a pipe's buffer, with pauses between them,
            // so that the reader finds the pipe empty before its end.
            for (std::size_t at = 0; at < text.size(); at += 5000) {
                const std::size_t size = std::min<std::size_t>(5000, text.size() - at);
                for (std::size_t done = 0; done < size;) {
                    const ssize_t n = ::write(fd, text.data() + at + done, size - done);
                    if (n <= 0)
                        break;
                    done += static_cast<std::size_t>(n);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            close(fd);
        });
    }
    ~ScriptPipe()
    {
        // Closed first, so that a writer whose text was not all read stops
        // at EPIPE instead of waiting for a reader.
        close(read_end);
        writer.join();
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(read_end); }

private:
    int read_end = -1;
    std::thread writer;
};

TEST_F(ScriptFile, PipeReadToItsEnd)
{
    std::string text;
    for (int xid = 1; xid <= 3000; ++xid) // about 66 kB, more than a pipe holds
        text += "1 1 " + std::to_string(xid) + ":0a1b2c3d4e5f\n";
    ScriptPipe pipe(text);
    const auto got = read_script(pipe.path().c_str());
    ASSERT_TRUE(got.has_value());
    bytes expected(text.begin(), text.end());
    expected.push_back(0);
    EXPECT_EQ(*got, expected);
}

TEST_F(ScriptFile, EmptyPipeGivesTheZeroByteAlone)
{
    ScriptPipe pipe("");
    const auto got = read_script(pipe.path().c_str());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, bytes{0});
}

// The limit counts the raw bytes of the file, zero bytes included, before the
// text is cut at its first zero byte. The files are sparse: a line, then
// zeros up to their size.
struct size_case {
    const char* label;
    std::size_t size;
    bool accepted;
};

const size_case size_cases[] = {
    {"AtTheLimit", 67108864, true},
    {"OneBytePast", 67108865, false},
};

class ScriptSize : public ScriptFile, public testing::WithParamInterface<size_case> {};

TEST_P(ScriptSize, LimitCountsRawBytes)
{
    const size_case& c = GetParam();
    const std::string line = "1 1 42:0a1b2c3d4e5f\n";
    const std::string path = write("big", line);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
    std::optional<std::vector<std::uint8_t>> got;
    const auto shown = capture_output([&] { got = read_script(path.c_str()); });
    if (c.accepted) {
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->size(), c.size + 1);
        EXPECT_TRUE(std::equal(line.begin(), line.end(), got->begin()));
        EXPECT_EQ(std::count(got->begin(), got->end(), 0), static_cast<long>(c.size + 1 - line.size()));
        EXPECT_EQ(shown.out, "");
    } else {
        EXPECT_FALSE(got.has_value());
        EXPECT_EQ(shown.out, "ERROR: cannot read script " + path + ": File too large\n");
    }
    EXPECT_EQ(shown.err, "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScriptSize, testing::ValuesIn(size_cases), label_name{});

TEST(EndlessScript, DevZeroRefusedOncePastTheLimit)
{
    const auto got = capture_output([] { EXPECT_FALSE(read_script("/dev/zero").has_value()); });
    EXPECT_EQ(got.out, "ERROR: cannot read script /dev/zero: File too large\n");
}

// --- lines -------------------------------------------------------------------

struct numbered_line {
    std::string text;
    std::size_t number;
    bool operator==(const numbered_line&) const = default;
};

std::vector<numbered_line> lines_of(const std::string& text)
{
    bytes script(text.begin(), text.end());
    script.push_back(0);
    script_lines lines = split_script(script);
    std::vector<numbered_line> out;
    script_line line;
    while (next_line(lines, line))
        out.push_back({std::string(line.text.begin(), line.text.end()), line.number});
    return out;
}

TEST(ScriptLines, BlankLinesSkippedButCounted)
{
    EXPECT_EQ(lines_of("a\n\n\nb\nc"), (std::vector<numbered_line>{{"a", 1}, {"b", 4}, {"c", 5}}));
    EXPECT_EQ(lines_of("\n\na\n"), (std::vector<numbered_line>{{"a", 3}}));
}

TEST(ScriptLines, NoLinesInAnEmptyTextOrNewlinesOnly)
{
    EXPECT_TRUE(lines_of("").empty());
    EXPECT_TRUE(lines_of("\n\n\n").empty());
}

TEST(ScriptLines, TextEndsAtItsFirstZeroByte)
{
    EXPECT_EQ(lines_of(std::string("a\nb\0c\nd", 7)), (std::vector<numbered_line>{{"a", 1}, {"b", 2}}));
}

TEST(ScriptLines, WhiteSpaceOtherThanNewlineBelongsToTheLine)
{
    EXPECT_EQ(lines_of(" \r\n"), (std::vector<numbered_line>{{" \r", 1}}));
}

// --- fields ------------------------------------------------------------------

struct fields_case {
    const char* label;
    const char* line;
    std::uint8_t mtype;
    std::uint8_t htype;
    std::uint32_t xid;
    bytes chaddr; // the 16-byte field, written out in full
    ipv4_address sid;
    ipv4_address reqid;
};

bytes padded(const char* text)
{
    bytes b = hex(text);
    b.resize(16, 0);
    return b;
}

const ipv4_address NONE{};
const ipv4_address SERVER{192, 0, 2, 1};
const ipv4_address WANTED{192, 0, 2, 77};

const fields_case fields_cases[] = {
    {"Discover", "1 1 42:0a1b2c3d4e5f", 1, 1, 42, padded("0a1b2c3d4e5f"), NONE, NONE},
    {"Request", "3 1 42:0a1b2c3d4e5f 192.0.2.1 192.0.2.77", 3, 1, 42, padded("0a1b2c3d4e5f"), SERVER, WANTED},
    {"ArcnetRelease", "7 7 9:ff 192.0.2.1 192.0.2.77", 7, 7, 9, padded("ff"), SERVER, WANTED},
    {"TypeLowEightBits", "257 1 42:0a1b2c3d4e5f", 1, 1, 42, padded("0a1b2c3d4e5f"), NONE, NONE},
    {"XidMinusOne", "1 1 -1:0a1b2c3d4e5f", 1, 1, 4294967295u, padded("0a1b2c3d4e5f"), NONE, NONE},
    {"XidLowThirtyTwoBits", "1 1 4294967338:0a1b2c3d4e5f", 1, 1, 42, padded("0a1b2c3d4e5f"), NONE, NONE},
    {"NumberPastLongSaturates", "1 1 99999999999999999999:00", 1, 1, 0xffffffffu, padded("000000000000"), NONE,
     NONE},
    // At the edges of long: LONG_MAX + 2 and LONG_MIN - 1 saturate (low bits
    // ffffffff and 0), LONG_MIN + 1 is itself (low bits 1).
    {"NineteenDigitsPastLongMaxSaturate", "1 1 9223372036854775809:00", 1, 1, 0xffffffffu, padded("000000000000"),
     NONE, NONE},
    {"NineteenDigitsPastLongMinSaturate", "1 1 -9223372036854775809:00", 1, 1, 0, padded("000000000000"), NONE,
     NONE},
    {"LongMinPlusOneIsItself", "1 1 -9223372036854775807:00", 1, 1, 1, padded("000000000000"), NONE, NONE},
    // Exactly 2^63, one past LONG_MAX, saturates to LONG_MAX; -2^63 is
    // LONG_MIN itself; LONG_MAX - 1 is itself (low bits fffffffe).
    {"TwoToTheSixtyThreeSaturates", "1 1 9223372036854775808:00", 1, 1, 0xffffffffu, padded("000000000000"), NONE,
     NONE},
    {"MinusTwoToTheSixtyThreeIsLongMin", "1 1 -9223372036854775808:00", 1, 1, 0, padded("000000000000"), NONE,
     NONE},
    {"LongMaxMinusOneIsItself", "1 1 9223372036854775806:00", 1, 1, 0xfffffffeu, padded("000000000000"), NONE,
     NONE},
    // Saturated, the type's and the hardware type's low 8 bits are 255.
    {"SaturatedTypesAreAllOnes", "9223372036854775808 9223372036854775808 1:00", 255, 255, 1, padded(""), NONE,
     NONE},
    {"SignsAndTabs", "\t+3\t 1 +42:0a1b2c3d4e5f", 3, 1, 42, padded("0a1b2c3d4e5f"), NONE, NONE},
    // Every blank that strtol skips: vertical tab, form feed, carriage return.
    {"OtherBlanksBeforeNumbers", "\v3\f1\r42:0a1b2c3d4e5f", 3, 1, 42, padded("0a1b2c3d4e5f"), NONE, NONE},
    {"HeadWithoutDigits", "x 1 42:0a1b2c3d4e5f", 0, 0, 0, padded("0a1b2c3d4e5f"), NONE, NONE},
    {"OneAddressOnly", "3 1 42:0a1b2c3d4e5f 192.0.2.1", 3, 1, 42, padded("0a1b2c3d4e5f"), SERVER, NONE},
    {"ExtraDigitsIgnored", "1 1 42:0a1b2c3d4e5f6677 192.0.2.1", 1, 1, 42, padded("0a1b2c3d4e5f"), SERVER, NONE},
    {"UpperCaseDigits", "1 1 42:0A1B2C3D4E5F", 1, 1, 42, padded("0a1b2c3d4e5f"), NONE, NONE},
    {"ShortAddressNeverReadsTheAddresses", "3 1 42:0a1b 192.0.2.1 192.0.2.77", 3, 1, 42, padded("0a1b"), SERVER,
     WANTED},
    {"OddDigitCountReadsTheLastAlone", "1 1 42:abc", 1, 1, 42, padded("ab0c"), NONE, NONE},
    {"NoAddressDigits", "1 1 42:", 1, 1, 42, padded(""), NONE, NONE},
    {"FibreChannel", "1 18 42:0a1b2c3d4e5f", 1, 18, 42, padded("0a1b2c"), NONE, NONE},
    {"FrameRelay", "1 15 42:0a1b2c3d4e5f", 1, 15, 42, padded("0a1b"), NONE, NONE},
    {"SpacesBeforeTheServer", "3 1 42:0a1b2c3d4e5f   192.0.2.1 192.0.2.77", 3, 1, 42, padded("0a1b2c3d4e5f"),
     SERVER, WANTED},
    {"RequestedAddressAfterExactlyOneSpace", "3 1 42:0a1b2c3d4e5f 192.0.2.1  192.0.2.77", 3, 1, 42,
     padded("0a1b2c3d4e5f"), SERVER, NONE},
    {"InvalidAddressesGiveZero", "3 1 42:0a1b2c3d4e5f 300.1.1.1 nowhere", 3, 1, 42, padded("0a1b2c3d4e5f"), NONE,
     NONE},
    {"CarriageReturnAtTheEnd", "3 1 42:0a1b2c3d4e5f 192.0.2.1 192.0.2.77\r", 3, 1, 42, padded("0a1b2c3d4e5f"),
     SERVER, WANTED},
    {"SecondColonBelongsToTheTail", "1 1 42:0a1b2c3d4e:f", 1, 1, 42, padded("0a1b2c3d4e00"), NONE, NONE},
};

class LineFields : public testing::TestWithParam<fields_case> {};

TEST_P(LineFields, ReadAsTheLineSays)
{
    const fields_case& c = GetParam();
    const std::string text = c.line;
    const bytes line(text.begin(), text.end());
    std::span<const std::uint8_t> head;
    std::span<const std::uint8_t> tail;
    ASSERT_TRUE(split_line(line, head, tail));

    message_fields fields;
    read_head(head, fields);
    EXPECT_EQ(fields.mtype, c.mtype);
    EXPECT_EQ(fields.htype, c.htype);
    EXPECT_EQ(fields.xid, c.xid);
    // The head without digits has no hardware type; Ethernet's length then
    // shows how the tail reads.
    if (!find_hardware_type(fields.htype))
        fields.htype = 1;
    capture_output([&] { ASSERT_TRUE(get_hlen(fields)); });
    read_tail(tail, fields);
    EXPECT_EQ(bytes(fields.chaddr.begin(), fields.chaddr.end()), c.chaddr);
    EXPECT_EQ(fields.sid, c.sid);
    EXPECT_EQ(fields.reqid, c.reqid);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineFields, testing::ValuesIn(fields_cases), label_name{});

TEST(SplitLine, NoColonNoFields)
{
    const std::string text = "# a comment 1 1 42";
    std::span<const std::uint8_t> head;
    std::span<const std::uint8_t> tail;
    EXPECT_FALSE(split_line(bytes(text.begin(), text.end()), head, tail));
}

TEST(Mtype, OutsideOneToSevenNamedWithItsLine)
{
    struct {
        std::uint8_t mtype;
        bool valid;
    } const cases[] = {{0, false}, {1, true}, {7, true}, {8, false}, {255, false}};
    for (const auto& c : cases) {
        message_fields fields;
        fields.mtype = c.mtype;
        bool valid = !c.valid;
        const auto got = capture_output([&] { valid = valid_mtype(fields, 12); });
        EXPECT_EQ(valid, c.valid) << int{c.mtype};
        EXPECT_EQ(got.out, c.valid ? "" : "ERROR: line 12: message type " + std::to_string(c.mtype) + " is not 1 to 7\n");
    }
}

TEST(Hlen, EveryTableEntry)
{
    const std::pair<std::uint8_t, std::uint8_t> table[] = {{1, 6}, {6, 6}, {7, 1}, {15, 2}, {18, 3}};
    for (const auto& [htype, hlen] : table) {
        message_fields fields;
        fields.htype = htype;
        EXPECT_TRUE(get_hlen(fields));
        EXPECT_EQ(fields.hlen, hlen) << int{htype};
    }
}

TEST(Hlen, UnknownTypeReportedOnStandardError)
{
    // The line 1 300 42:... reads htype 300, whose low 8 bits are 44.
    const std::string text = "1 300 42:0a1b2c3d4e5f";
    const bytes line(text.begin(), text.end());
    std::span<const std::uint8_t> head;
    std::span<const std::uint8_t> tail;
    ASSERT_TRUE(split_line(line, head, tail));
    message_fields fields;
    read_head(head, fields);
    bool found = true;
    const auto got = capture_output([&] { found = get_hlen(fields); });
    EXPECT_FALSE(found);
    EXPECT_EQ(got.err, "Failed to find hardware type 44\n");
    EXPECT_EQ(got.out, "");
}

} // namespace
