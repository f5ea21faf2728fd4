// dns-check -l: the rules of the DNS server contract that the battery drawn
// from a table exercises, each with the queries whose reference reply
// depends on it, and those that the table cannot exercise.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "battery.h"

// The lines of the list, the last one the count: one heading line for each
// rule, then either the queries that exercise it or why none does.
std::vector<std::string> list_rules(const battery_plan& plan, std::size_t count);

// Loads the mappings file (the loader's one line where it cannot) and prints
// the list on `out`; the exit status, 0 or 2.
int print_rule_list(std::FILE* out, const std::string& mappings, std::size_t count);
