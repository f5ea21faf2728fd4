// The page writer. (A first form: the messages as plain rows; the styled,
// interactive page replaces it.)
#include "page.h"

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string render_page(const map_page& page) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                      escaped(page.title) + "</title>\n</head>\n<body>\n<h1>" + escaped(page.title) + "</h1>\n";
    for (const map_section& section : page.sections) {
        out += "<section><h2>" + escaped(section.heading) + "</h2>\n";
        for (const map_line& line : section.lines)
            out += "<p>" + escaped(line.text) + "</p>\n";
        for (const map_message& message : section.messages) {
            out += "<h3>" + escaped(message.heading) + "</h3>\n<ul>\n";
            for (const map_field& field : message.fields)
                out += "<li>" + escaped(field.name) + ": " + escaped(field.value) + " (" + escaped(field.rfc) + ")</li>\n";
            out += "</ul>\n";
        }
        out += "</section>\n";
    }
    return out + "</body>\n</html>\n";
}

bool write_page(std::FILE* stream, const map_page& page) {
    std::string text = render_page(page);
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}
