// Helpers that every GoogleTest program of the project shares: what a call
// prints on the two standard streams, and test names taken from a case's
// label.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace test_helpers {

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

// Names each instance of a parameterised test by the `label` of its case.
struct label_name {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return std::string(info.param.label);
    }
};

} // namespace test_helpers
