// The progress of a class on standard error: on a terminal one line,
// rewritten in place (students done of all, how many failed a rule or could
// not be graded, the time so far and the time left at the pace so far);
// elsewhere one line per student as it finishes,
// "alice: DHCP 145/145, DNS 59/59".
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "student_grading.h"

struct class_progress {
    std::size_t total = 0;
    std::size_t done = 0;
    std::size_t failing = 0; // failed a rule, or could not be graded
    bool terminal = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::mutex lock;
};

// "alice: DHCP 145/145, DNS 59/59": rules passed of all, or the reason.
std::string student_line(const student_result& student);

// Counts the student and prints the progress.
void report_student(class_progress& progress, const student_result& student);

// Ends the terminal's line.
void finish_progress(class_progress& progress);
