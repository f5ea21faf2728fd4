// An input read whole into memory: a file, or standard input, so that one
// image can be tried as a capture and then read as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes of `path` ("-": standard input); false, with the reason in
// `fault` ("No such file or directory"), where it cannot be read.
bool read_input(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& fault);

// How the page and the error lines name an input: "standard input", or the
// path with every byte that is not printable ASCII escaped.
std::string input_name(const std::string& path);

// A file:// URL for the absolute form of `path`, each byte outside the
// unreserved set of RFC 3986 2.3 (and '/') written %XX; empty where the path
// cannot be made absolute.
std::string file_url(const std::string& path);
