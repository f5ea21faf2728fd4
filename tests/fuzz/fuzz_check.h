// The fuzz targets' own checks beyond the sanitizers: a broken property is
// reported on the sanitizers' report stream (which libFuzzer keeps open even
// when the target's standard error is closed) and ends the run as a crash, so
// that libFuzzer saves the input.
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdlib>
#include <string>

inline void fuzz_require(bool holds, const std::string& what)
{
    if (holds)
        return;
    __sanitizer_report_error_summary(("fuzz check failed: " + what).c_str());
    std::abort();
}
