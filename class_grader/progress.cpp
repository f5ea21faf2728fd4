// The progress line, and the line of each student.
#include "progress.h"

#include <cstdio>

namespace {

std::string half_words(const char* name, const std::optional<graded_half>& half)
{
    // An empty text tells student_line to leave this half out. A half with a reason shows the
    // reason in place of its numbers.
    if (!half)
        return "";
    const half_result& result = half->result;
    if (result.reason)
        return std::string(name) + " " + *result.reason;
    return std::string(name) + " " + std::to_string(result.passed) + "/" + std::to_string(result.rules);
}

std::string clock_text(double seconds)
{
    // Rounds before splitting, so 59.6 seconds becomes 1:00 and not 0:60. Minutes are not folded
    // into hours: 3725 seconds gives 62:05.
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

std::string student_line(const student_result& student)
{
    std::string line = student.entry.login + ":";
    const std::string dhcp = half_words("DHCP", student.dhcp);
    const std::string dns = half_words("DNS", student.dns);
    if (!dhcp.empty())
        line += " " + dhcp;
    // The comma is needed only when the DHCP half stands before this one.
    if (!dns.empty())
        line += std::string(dhcp.empty() ? " " : ", ") + dns;
    return line;
}

void report_student(class_progress& progress, const student_result& student)
{
    // Held until the line is printed, so that the counts shown belong together and the workers'
    // lines do not mix.
    const std::lock_guard<std::mutex> hold(progress.lock);
    // Counted before the time left is worked out, so the division below never meets zero.
    ++progress.done;
    if (has_failure(student) || has_reason(student))
        ++progress.failing;
    if (!progress.terminal) {
        std::fprintf(stderr, "%s\n", student_line(student).c_str());
        return;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    // With 10 of 40 students done in 60 seconds, the pace is 6 seconds a student and 30 are left:
    // 3:00.
    const double left = elapsed / static_cast<double>(progress.done) *
                        static_cast<double>(progress.total - progress.done);
    // Goes back to the line's start and clears it, so a shorter text leaves nothing of the longer
    // one before.
    std::fprintf(stderr, "\r\033[K%zu/%zu students graded, %zu failed a rule or could not be graded, %s elapsed, "
                         "about %s left",
                 progress.done, progress.total, progress.failing, clock_text(elapsed).c_str(),
                 clock_text(left).c_str());
    std::fflush(stderr);
}

void finish_progress(class_progress& progress)
{
    // Nothing to end where no progress line was drawn. Reads the counts without the lock, so the
    // workers must have ended.
    if (progress.terminal && progress.done > 0)
        std::fprintf(stderr, "\n");
}
