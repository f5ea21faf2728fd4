// The gradebook files: per student LOGIN/dhcp.json and LOGIN/dns.json (the
// graders' reports as written), LOGIN/results.json (Gradescope's autograder
// format), LOGIN/junit.xml (JUnit XML) and LOGIN/server.log; for the class
// gradebook.csv (RFC 4180).
#pragma once

#include <string>
#include <vector>

#include "student_grading.h"

// The student's folder in `results`, emptied of earlier results and
// written again; false after one line on standard error.
bool write_student_files(const std::string& results, const student_result& student);

// gradebook.csv: a header row, then one row per student in class file
// order; false after one line on standard error.
bool write_gradebook(const std::string& results, const std::vector<student_result>& students,
                     const class_options& options);

// The texts of the files, for the writers above and their tests.
std::string gradescope_text(const student_result& student);
std::string junit_text(const student_result& student);
std::string gradebook_text(const std::vector<student_result>& students, const class_options& options);
std::string log_text(const bounded_text& log);

