// The file of -j: checked and made ready before a run sends anything, and
// written only once the run has graded, so that a run that grades nothing
// leaves the file as it was.
//
// A regular file (or a new one) is replaced whole: the report goes into a
// temporary file beside it, renamed over it at the end (a run killed before
// leaves the file as it was); a symbolic link is
// followed to the file it ends at, and stays. A character device or a FIFO
// (/dev/stdout, a pipe) is written into directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "descriptor.h"

struct report_file {
    std::string path; // the file replaced: FILE, or the file its links end at
    // The file written until the rename, beside `path`: unnamed (O_TMPFILE)
    // until the report is complete, where the file system allows, so that a
    // run killed before leaves nothing; else named from the start. Neither
    // when `path` is written directly.
    bool unnamed = false;
    std::string temporary;
    unique_fd fd;

    report_file() = default;
    // Moved, never copied: the temporary file goes with the object that
    // holds it, and is removed once, by its last holder.
    report_file(report_file&& other) noexcept;
    report_file& operator=(report_file&& other) noexcept;
    report_file(const report_file&) = delete;
    report_file& operator=(const report_file&) = delete;
    // Where the report was never committed, the temporary file goes.
    ~report_file();
};

// Opens what -j writes for `path`; absent, with the reason in `fault`
// ("No such file or directory"), where it cannot be written. The descriptor
// is not inherited by the programs the grader starts.
std::optional<report_file> open_report_file(const std::string& path, std::string& fault);

// Whether `a` and `b` would replace one and the same file (the later
// rename would throw the earlier report away). Devices and FIFOs, written
// into directly, are never the same in this sense.
bool replace_same_file(const report_file& a, const report_file& b);

// Writes the whole text and puts it in place; false, with the reason in
// `fault` and the temporary file removed, where that fails.
bool commit_report_file(report_file& file, std::string_view text, std::string& fault);
