// What -d shows of each query: the query, the reference reply and the reply,
// in quorin's byte block form, each row of the reply followed by a row that
// marks with ^^ the bytes that differ from the reference.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// "LABEL: WHAT (N bytes):" then the block and a blank line.
void dump_message(std::FILE* stream, const std::string& heading, std::span<const std::uint8_t> bytes);

// The reply's rows, each followed by its marker row: "^^" under every byte
// that is not the reference's byte at its offset (or that the reference does
// not have), blanks elsewhere, trailing blanks after the indent left out; then a blank
// line.
void dump_marked_reply(std::FILE* stream, const std::string& heading, std::span<const std::uint8_t> reply,
                       std::span<const std::uint8_t> reference);

// The one-shot server's output, each line escaped and indented.
void dump_server_output(std::FILE* stream, const std::string& output);
