// Record display on the narration's stream: one line per record in table
// mode, a labelled description in detailed mode (with debug, after a hex dump
// of the record rebuilt as an uncompressed wire record). Each is called only
// with a narration that has a stream.
#pragma once

#include <cstddef>

#include "narration.h"
#include "resource_record.h"

void display_record(const narration& out, const resource_record& record, bool as_table);
void display_rebuilt_record(const narration& out, const resource_record& record, std::size_t rdata_bytes);
