// The class file: one student a line, "LOGIN FOLDER", with "#" comments and
// blank lines between them, and, for a DNS server that stays up in place of
// one started per query, the word "stays-up" after FOLDER.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct student_entry {
    std::string login;
    std::string folder;       // as the line gives it
    std::string folder_path;  // where it is read: a relative FOLDER from the class file's folder
    std::size_t line = 0;
    bool dns_stays_up = false;
    std::optional<std::uint16_t> port; // none: the login is not in the login table
};

// Reads the class file at `path`; false after one line on standard error
// ("grade-class: FILE:LINE: ...") where a line is not "LOGIN FOLDER
// [stays-up]", a login is listed twice, or the file cannot be read. A login
// that the login table lacks is kept, without a port: that student is not
// graded, and the others are.
bool read_class_file(const std::string& path, std::vector<student_entry>& students);
