// Reading the class file line by line through the bounds-checked reader.
#include "class_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "byte_reader.h"
#include "escape.h"
#include "port.h"

namespace {

// Lets a caller report a bad line and give up in one statement, `return refuse(...)`. Only the
// path is escaped here, so words taken from the class file must go through escape_value before
// they are put into `reason`.
bool refuse(const std::string& path, std::size_t line, const std::string& reason)
{
    std::fprintf(stderr, "grade-class: %s:%zu: %s\n", escape_bytes(path).c_str(), line, reason.c_str());
    return false;
}

// The words of a line: runs of bytes other than spaces and tabs.
std::vector<std::string> split_words(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        // A carriage return separates words as well, so a line that ends in CR LF gives the same
        // words as one that ends in LF.
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
            ++at;
        // Blanks at the end of a line leave `start` at its end. Without this test "anna work "
        // would give a third, empty word, and read_class_file would refuse the line.
        if (at > start)
            words.emplace_back(line.substr(start, at - start));
    }
    return words;
}

// The form of a login name of the login list (its results folder is named
// after it, so nothing else may pass): [a-z_][a-z0-9_-]*, here up to 32
// characters, since a longer name is matched on its first 8.
bool looks_like_login(std::string_view word)
{
    // The test for an empty word has to come first, since word[0] is read after it. The first
    // character has the narrower set: "7up" and "-x" stop here, though the loop below would let
    // both pass.
    if (word.empty() || word.size() > 32 || !((word[0] >= 'a' && word[0] <= 'z') || word[0] == '_'))
        return false;
    for (const char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

} // namespace

// Entries are appended to `students`, and those read before a refusal stay in it. Pass an empty
// vector: the test for a class without students looks at the whole vector, not at what this call
// added.
bool read_class_file(const std::string& path, std::vector<student_entry>& students)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "grade-class: cannot read the class file %s: %s\n", escape_bytes(path).c_str(),
                     std::strerror(errno));
        return false;
    }
    std::ostringstream whole;
    whole << file.rdbuf();
    const std::string text = whole.str();
    const std::filesystem::path base = std::filesystem::path(path).parent_path();

    // The reader gets a pointer into `text`, not a copy made here, so `text` must stay alive and
    // unchanged until the loop ends.
    byte_reader reader{{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}};
    std::map<std::string, std::size_t> first_line;
    std::size_t number = 0;
    while (remaining(reader) > 0) {
        std::span<const std::uint8_t> bytes;
        const bool ended = read_until(reader, '\n', bytes);
        // The newline is still unread when read_until has found it, and is taken here so that the
        // next round starts on the next line. A last line without a newline goes through the same
        // parsing.
        if (ended) {
            std::uint8_t newline = 0;
            read_u8(reader, newline);
        }
        // Counted before blank and comment lines are skipped, so that the number in a message is
        // the line an editor shows.
        ++number;
        std::string_view line(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The first '#' ends the line even inside a word: "anna work#1" is read as the folder
        // "work".
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const std::vector<std::string> words = split_words(line);
        if (words.empty())
            continue;
        const bool stays_up = words.size() == 3 && words[2] == "stays-up";
        if (words.size() < 2 || (words.size() > 2 && !stays_up))
            return refuse(path, number, "expected LOGIN FOLDER [stays-up], not '" +
                                            escape_value(std::string(line)) + "'");
        if (!looks_like_login(words[0]))
            return refuse(path, number, "'" + escape_value(words[0]) +
                                            "' is not a login name: lower-case letters, digits, '_' and '-', "
                                            "beginning with a letter or '_', at most 32");
        // The login names the student's results folder, which write_student_files empties first,
        // so a second entry would wipe out the results of the first.
        if (const auto seen = first_line.find(words[0]); seen != first_line.end())
            return refuse(path, number, "login " + escape_value(words[0]) + " is listed twice (first on line " +
                                            std::to_string(seen->second) + ")");
        first_line.emplace(words[0], number);

        student_entry student;
        student.login = words[0];
        student.folder = words[1];
        const std::filesystem::path folder(words[1]);
        // With the class file "/srv/class.txt" the folder "anna" becomes "/srv/anna". For a bare
        // "class.txt" `base` is empty and "anna" stays as it is, relative to the current
        // directory.
        student.folder_path = (folder.is_absolute() || base.empty() ? folder : base / folder).string();
        student.line = number;
        student.dns_stays_up = stays_up;
        student.port = get_port_of(student.login).port;
        students.push_back(std::move(student));
    }
    if (students.empty()) {
        std::fprintf(stderr, "grade-class: %s names no student: one a line, LOGIN FOLDER\n",
                     escape_bytes(path).c_str());
        return false;
    }
    return true;
}
