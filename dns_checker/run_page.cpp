// A run drawn as a byte-map page: each query's messages mapped by the DNS
// field walk, and a FAIL line that names a difference linked to the field
// the comparison found it in.
#include "run_page.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "compare.h"
#include "escape.h"
#include "grade.h"

namespace {

// The page finds a line's field by its name or by what holds it.
bool has_field(const map_message& message, const std::string& field)
{
    return std::any_of(message.fields.begin(), message.fields.end(),
                       [&](const map_field& f) { return f.name == field || f.item == field; });
}

// The name of the field that holds byte `offset`; none for a byte no field
// holds (beyond the message, or unread).
std::optional<std::string> field_at(const map_message& message, std::size_t offset)
{
    for (const map_field& f : message.fields)
        if (offset >= f.offset && offset - f.offset < f.length)
            return f.name;
    return std::nullopt;
}

// Points `line` at where `found` lies: in the reply received where it holds
// that field or byte, else in the reference (a field the reply lacks, "got
// nothing"). `reference` or `received` is none where the section lacks it.
void link_difference(map_line& line, const difference& found, const map_section& section,
                     std::optional<std::size_t> reference, std::optional<std::size_t> received)
{
    for (const std::optional<std::size_t> index : {received, reference}) {
        if (!index)
            continue;
        const map_message& message = section.messages[*index];
        if (!found.field.empty() && has_field(message, found.field)) {
            line.message = *index;
            line.field = found.field;
            return;
        }
        if (found.field.empty() && found.offset) {
            if (std::optional<std::string> name = field_at(message, *found.offset)) {
                line.message = *index;
                line.field = std::move(*name);
                return;
            }
        }
    }
}

std::string command_text(const std::vector<std::string>& command)
{
    std::string text;
    for (const std::string& word : command)
        text += (text.empty() ? "" : " ") + escape_bytes(word);
    return text;
}

} // namespace

map_section draw_query(const asked_query& asked)
{
    const battery_query& query = *asked.query;
    map_section section;
    section.heading = query.label;

    map_line line;
    line.text = verdict_line(asked.judged);
    line.level = asked.judged.result == outcome::pass ? "pass" : "fail";

    std::optional<std::size_t> reference;
    std::optional<std::size_t> received;
    std::vector<map_line> notes;
    const std::size_t count = query.reference.replies.size();
    if (!query.reference.silent && count > 0) {
        const std::span<const std::uint8_t> closest = closest_reference(query, asked.reply.bytes);
        std::size_t which = 0;
        while (which + 1 < count && closest.data() != query.reference.replies[which].data())
            ++which;
        std::string heading = "reference reply";
        if (count > 1) {
            heading += " " + std::to_string(which + 1) + " of " + std::to_string(count);
            notes.push_back({"any one of " + std::to_string(count) + " reference replies passes; shown, " +
                                 (asked.reply.arrived ? "the one closest to the reply" : "the first"),
                             "note", std::nullopt, {}});
        }
        reference = section.messages.size();
        section.messages.push_back(map_dns_message(std::move(heading), closest));
    } else {
        notes.push_back({"reference: no reply", "note", std::nullopt, {}});
    }
    if (!asked.sent) {
        notes.push_back({"the query was not sent", "note", std::nullopt, {}});
    } else if (!asked.reply.arrived) {
        notes.push_back({"no reply", "note", std::nullopt, {}});
    } else {
        map_message reply = map_dns_message("reply from " + asked.reply.sender_address + " port " +
                                                 std::to_string(asked.reply.sender_port),
                                             asked.reply.bytes);
        // Against no reference every byte is one that should not be there.
        mark_differences(reply, reference ? std::span<const std::uint8_t>(section.messages[*reference].bytes)
                                          : std::span<const std::uint8_t>());
        received = section.messages.size();
        section.messages.push_back(std::move(reply));
    }

    // The query last, so that the two replies stand side by side.
    section.messages.push_back(map_dns_message("query", query.datagram));

    if (asked.found)
        link_difference(line, *asked.found, section, reference, received);
    section.lines.push_back(std::move(line));
    for (map_line& note : notes)
        section.lines.push_back(std::move(note));
    return section;
}

map_page draw_run_page(const grading_run& run, const report& out, const std::vector<std::string>& command,
                       const std::vector<asked_query>& queries)
{
    map_page page;
    page.title = heading_line(run);
    if (!command.empty())
        page.title += ", one-shot server " + command_text(command);
    page.preface.push_back(count_line(out));
    page.sections.reserve(queries.size());
    for (const asked_query& asked : queries)
        page.sections.push_back(draw_query(asked));
    return page;
}
