// What -d shows of a query: the query, the reference reply and the reply,
// in quorin's byte block form, each row of the reply where it differs from
// the reference followed by a row that marks with ^^ the bytes that differ;
// and what a one-shot server wrote, at most KEPT_OUTPUT_BYTES of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// "LABEL: WHAT (N bytes):" then the block and a blank line.
void dump_message(std::FILE* stream, const std::string& heading, std::span<const std::uint8_t> bytes);

// The reply's rows, each where it differs followed by its marker row: "^^"
// under every byte that is not the reference's byte at its offset (or that
// the reference does not have), blanks elsewhere, trailing blanks after the
// indent left out; a row that is the reference's bytes has no marker row.
// Then a blank line.
void dump_marked_reply(std::FILE* stream, const std::string& heading, std::span<const std::uint8_t> reply,
                       std::span<const std::uint8_t> reference);

// The most of a one-shot server's output that is kept to be shown: a
// server that writes without end (`yes`) costs no more.
constexpr std::size_t KEPT_OUTPUT_BYTES = std::size_t{1} << 20;

// What a one-shot server wrote: its first KEPT_OUTPUT_BYTES, and how many
// bytes after them were cut.
struct server_output {
    std::string text;
    std::size_t cut = 0;
};

// Reads the output kept in `file` from its start, KEPT_OUTPUT_BYTES at most.
server_output read_server_output(std::FILE* file);

// The one-shot server's output, each line escaped and indented, then, where
// bytes were cut, one line that says how many.
void dump_server_output(std::FILE* stream, const server_output& output);
