// Where grade-class finds the graders it runs in each sandbox: beside
// itself (an installed tree: /usr/bin/dhcp-check), in the build tree's own
// folders (build/dhcp_checker/dhcp-check beside build/class_grader/), else
// on PATH.
#pragma once

#include <optional>
#include <string>

// The grader `name` ("dhcp-check") found in `build_folder` ("dhcp_checker")
// of a build tree, as an absolute path; none where it is nowhere.
std::optional<std::string> find_grader(const std::string& name, const std::string& build_folder);
