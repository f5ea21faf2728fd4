// Grading one student: each half (the DHCP server, then the DNS server) in
// a fresh sandbox of that student's own, with a fresh copy of the folder,
// the grader's report read back, and the servers' output kept.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "child_process.h"
#include "class_file.h"
#include "command_line.h"
#include "grader_report.h"

// What every student's grading shares.
struct class_context {
    class_options options;
    std::string bwrap;
    std::string dhcp_check;   // the graders, absolute paths
    std::string dns_check;
    std::string mappings;     // the course's table, absolute
    std::string scratch;      // grade-class's own folder for the copies
    std::string results;      // the results folder, absolute
    std::string path_variable;
    std::atomic<bool> stop{false}; // set when grade-class is interrupted
};

struct graded_half {
    half_result result;
    std::string json; // the grader's report as it wrote it; empty where it wrote none
    std::string page; // the grader's byte-map page (-H); empty where it wrote none
};

struct student_result {
    student_entry entry;
    std::optional<graded_half> dhcp;
    std::optional<graded_half> dns;
    bounded_text log; // the servers' standard output and error
    bool interrupted = false;
};

// A half with no verdicts, and why.
graded_half ungraded_half(const std::string& name, const std::string& grader, const std::string& reason);

// Grades `entry`'s halves as `context.options` asks.
student_result grade_student(class_context& context, const student_entry& entry);

// Whether a student's row names a reason in place of verdicts, or a failed rule.
bool has_reason(const student_result& student);
bool has_failure(const student_result& student);
