// class.html: the whole class on one page, students as rows and each
// grader's rule groups as columns (dhcp-check's exchanges, dns-check's
// queries), each cell coloured by the worst verdict in it.
#pragma once

#include <string>
#include <vector>

#include "student_grading.h"

std::string class_page_text(const std::vector<student_result>& students, const class_options& options);

// Writes class.html into `results`; false after one line on standard error.
bool write_class_page(const std::string& results, const std::vector<student_result>& students,
                      const class_options& options);
