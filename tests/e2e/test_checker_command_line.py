"""dhcp-check's command line end to end: -h, every refusal with its reason
and the usage, and a run without a port."""
import re

import pytest

from conftest import take_login
from dhcp_check_support import run_checker

LOGIN, PORT = take_login()

USAGE = ("Usage: dhcp-check [-d] [-r] [-q | -t] [-w SECONDS] [-s SECONDS]\n"
         "                  [-u LOGIN | -p PORT] [-j FILE] [-H FILE]\n"
         "       dhcp-check [-r] -l\n")


def test_help_is_the_usage_on_standard_output_status_0():
    result = run_checker(LOGIN, ["-h"])
    assert result.returncode == 0
    assert result.stderr == ""
    assert result.stdout.startswith("dhcp-check, grades the DHCP server on your port") and USAGE in result.stdout
    # The defaults of the two waits.
    assert "(default 4)" in result.stdout and "(default 1)" in result.stdout


@pytest.mark.parametrize("args,said", [
    (["-w", "0"], "-w needs a number of seconds from 0.05 to 60, not '0'"),
    (["-w", "61"], "-w needs a number of seconds from 0.05 to 60, not '61'"),
    (["-w", "5s"], "-w needs a number of seconds from 0.05 to 60, not '5s'"),
    (["-w", "+5"], "-w needs a number of seconds from 0.05 to 60, not '+5'"),
    (["-w"], "-w needs a value"),
    (["-s", "0.04"], "-s needs a number of seconds from 0.05 to 60, not '0.04'"),
    (["-s", "1e-1"], "-s needs a number of seconds from 0.05 to 60, not '1e-1'"),
    (["-s"], "-s needs a value"),
    (["-x"], "unknown option -x"),
    (["now"], "takes no operands, but was given 'now'"),
])
def test_wrong_command_line_gets_its_reason_and_the_usage(args, said):
    result = run_checker(LOGIN, args, waits=[])
    assert result.returncode == 2
    assert result.stdout == ""
    first, rest = result.stderr.split("\n", 1)
    assert first == f"dhcp-check: {said}"
    assert USAGE in rest


@pytest.mark.parametrize("login", [None, "nobody"])
@pytest.mark.parametrize("tap", [False, True])
def test_no_port_is_one_line_and_status_1(login, tap):
    result = run_checker(login, ["-t"] if tap else [])
    assert result.returncode == 1
    assert re.fullmatch(r"ERROR: [^\n]*(so no port can be chosen|so it has no port)\n", result.stderr)
    reason = result.stderr[len("ERROR: "):-1]
    assert result.stdout == (f"1..0 # SKIP {reason}\n" if tap else "")
