// Record display on standard error: one line per record in table mode, a
// labelled description in detailed mode (with -d, after a hex dump of the
// record rebuilt as an uncompressed wire record).
#pragma once

#include <cstddef>

#include "record_table.h"

void display_record(const resource_record& record, bool as_table);
void display_address(const resource_record& record, bool as_table);
void display_domain(const resource_record& record, bool as_table);
void display_mail_record(const resource_record& record, bool as_table);
void display_soa_record(const resource_record& record, bool as_table);
void display_rebuilt_record(const resource_record& record, std::size_t rdata_bytes);
