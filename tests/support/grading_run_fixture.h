// The run of a grader that the report tests write and read: dhcp-check at a
// student's port with its default waits.
#pragma once

#include "json_report.h"

namespace test_helpers {

inline grading_run sample_dhcp_run()
{
    grading_run run;
    run.program = "dhcp-check";
    run.server = "DHCP server";
    run.address = "127.0.0.1";
    run.port = 4005;
    run.login = "stu05";
    run.waits = {{"reply", "replies within", 4}, {"silence", "silence", 1}};
    return run;
}

} // namespace test_helpers
