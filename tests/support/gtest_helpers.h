// Helpers that every GoogleTest program of the project shares: bytes written
// as hex text and joined, what a call prints on the two standard streams or
// writes on a stream of its own, and test names taken from a case's label.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_helpers {

using bytes = std::vector<std::uint8_t>;

// "63 82 53 63" into its bytes; spaces are for the reader.
inline bytes hex(std::string_view text)
{
    bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The parts one after the other.
inline bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct captured_output {
    std::string out; // standard output
    std::string err; // standard error
};

// What `call` writes on standard output and standard error.
template <class Call>
captured_output capture_output(Call&& call)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::forward<Call>(call)();
    std::fflush(stdout);
    captured_output got;
    got.err = testing::internal::GetCapturedStderr();
    got.out = testing::internal::GetCapturedStdout();
    return got;
}

// What `stream` holds from its start, for a temporary file a test wrote into.
inline std::string stream_text(std::FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, stream)) > 0;)
        text.append(chunk, got);
    return text;
}

// What `write(stream)` writes on a temporary file of its own.
template <class Write>
std::string text_written(Write&& write)
{
    std::FILE* stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr)
        return {};
    std::forward<Write>(write)(stream);
    std::string text = stream_text(stream);
    std::fclose(stream);
    return text;
}

// Names each instance of a parameterised test by the `label` of its case.
struct label_name {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return std::string(info.param.label);
    }
};

} // namespace test_helpers
