// What -d shows of a query: the query, the reference reply and the reply,
// in quorin's byte block form, each row of the reply where it differs from
// the reference followed by a row that marks with ^^ the bytes that differ;
// and what a one-shot server wrote (take_server_output keeps at most
// KEPT_OUTPUT_BYTES of it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "one_shot_server.h"

// "LABEL: WHAT (N bytes):" then the block and a blank line.
void dump_message(std::FILE* stream, const std::string& heading, std::span<const std::uint8_t> bytes);

// The reply's rows, each where it differs followed by its marker row: "^^"
// under every byte that is not the reference's byte at its offset (or that
// the reference does not have), blanks elsewhere, trailing blanks after the
// indent left out; a row that is the reference's bytes has no marker row.
// Then a blank line.
void dump_marked_reply(std::FILE* stream, const std::string& heading, std::span<const std::uint8_t> reply,
                       std::span<const std::uint8_t> reference);

// The one-shot server's output, each line escaped and indented, then, where
// bytes were cut, one line that says how many.
void dump_server_output(std::FILE* stream, const server_output& output);
