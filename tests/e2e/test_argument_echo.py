"""What the user types, echoed: every program that quotes one of its own
arguments (an option's value, an unknown option, a path, the DOMAIN of a
no-server query) writes it with every byte that is not printable ASCII as
\\DDD, so that no escape sequence, bell or other control byte typed on the
command line reaches the terminal. Each case runs the shipped program and
reads both of its streams as bytes. No case needs a port."""
import os
import shutil
import subprocess

import pytest

from conftest import CLIENT, MAPPINGS_TOOL, QUORIN, RESPONDER, quorin_env

CHECKER = os.environ.get("CHECKER", "")

PROGRAMS = {"quorin": QUORIN, "client": CLIENT, "mappings": MAPPINGS_TOOL, "dhcp-responder": RESPONDER,
            "dhcp-check": CHECKER}

# An escape sequence that sets the terminal's title, and one that colours.
TITLE = "\x1b]0;owned\a"
SHOWN_TITLE = "\\027]0;owned\\007"
COLOUR = "\x1b[31mred"
SHOWN_COLOUR = "\\027[31mred"


def run(program, args, cwd):
    path = PROGRAMS[program]
    if not path:
        pytest.skip(f"{program} is not built in this tree")
    return subprocess.run([path, *args], cwd=cwd, capture_output=True, timeout=30, env=quorin_env(None),
                          stdin=subprocess.DEVNULL)


def raw_bytes(data):
    """The bytes of `data` that a terminal would act on: below 0x20 but the
    line end, and DEL."""
    return sorted({b for b in data if (b < 0x20 and b != 0x0A) or b == 0x7F})


def prepare(folder):
    """The files the path cases name, beside the mappings.bin of the sample
    records in `folder`: a record text with a bad line, a compiled mappings
    file, a malformed one and a good record text."""
    (folder / f"{TITLE}.zone").write_text("x. 1 A 1.2.3.4\n)\n")
    shutil.copy(folder / "mappings.bin", folder / f"{TITLE}.bin")
    (folder / f"{COLOUR}.bin").write_bytes(b"\x01x\x00\x01\x00")
    (folder / "good.zone").write_text("x. 1 A 1.2.3.4\n")


# (label, program, arguments, the escaped text that must appear). An
# argument may name a file that prepare() made in the working folder.
CASES = [
    # Unknown options: getopt's words for quorin and client, our own for the
    # DHCP programs, the option byte escaped in each.
    ("quorin-unknown", "quorin", ["-\x1b[31m"], "quorin: invalid option -- '\\027'"),
    ("client-unknown", "client", ["-d\a", "script"], "client: invalid option -- '\\007'"),
    ("mappings-unknown", "mappings", ["-\x1b"], "usage: mappings compile"),
    ("responder-unknown", "dhcp-responder", ["-\x1b"], "dhcp-responder: unknown option -\\027"),
    ("check-unknown", "dhcp-check", ["-\x1b"], "dhcp-check: unknown option -\\027"),
    # Option values, and what stands for one where a program takes none.
    ("responder-pool", "dhcp-responder", ["-p", "\x1b]0;x\a"],
     "dhcp-responder: -p needs FIRST-LAST, two dotted IPv4 addresses, not '\\027]0;x\\007'"),
    ("responder-operand", "dhcp-responder", [TITLE],
     f"dhcp-responder: takes no operands, but was given '{SHOWN_TITLE}'"),
    ("check-wait", "dhcp-check", ["-w", COLOUR],
     f"dhcp-check: -w needs a number of seconds from 0.05 to 60, not '{SHOWN_COLOUR}'"),
    ("check-wait-cut", "dhcp-check", ["-w", "9" * 64 + TITLE],
     "dhcp-check: -w needs a number of seconds from 0.05 to 60, not '" + "9" * 64 + "'\n"),
    ("check-operand", "dhcp-check", [TITLE], f"dhcp-check: takes no operands, but was given '{SHOWN_TITLE}'"),
    ("check-silence", "dhcp-check", ["-s", COLOUR],
     f"dhcp-check: -s needs a number of seconds from 0.05 to 60, not '{SHOWN_COLOUR}'"),
    ("check-port", "dhcp-check", ["-p", COLOUR], f"dhcp-check: -p needs a port from 1024 to 65535, not '{SHOWN_COLOUR}'"),
    ("check-login", "dhcp-check", ["-u", TITLE],
     f"ERROR: login name {SHOWN_TITLE} is not in the login table, so it has no port\n"),
    # The JSON file is opened before anything is sent, and its path shown whole.
    ("check-json", "dhcp-check", ["-p", "4005", "-j", f"missing/{COLOUR}.json"],
     f"ERROR: cannot write the JSON report to missing/{SHOWN_COLOUR}.json: No such file or directory\n"),
    ("quorin-domain", "quorin", ["-d", "-x", TITLE, f"{COLOUR}.stu.", "1"], f"Looking up domain {SHOWN_COLOUR}.stu.\n"),
    # Paths, shown whole.
    ("client-script", "client", [f"missing/{TITLE}"],
     f"ERROR: cannot read script missing/{SHOWN_TITLE}: No such file or directory\n"),
    ("mappings-missing", "mappings", ["compile", f"{COLOUR}.zone", "out.bin"],
     f"mappings: cannot open {SHOWN_COLOUR}.zone: No such file or directory\n"),
    ("mappings-bad-line", "mappings", ["compile", f"{TITLE}.zone", "out.bin"],
     f"{SHOWN_TITLE}.zone:2: ')' without a '(' before it\n"),
    ("mappings-compiled-hint", "mappings", ["compile", f"{TITLE}.bin", "out.bin"],
     f"{SHOWN_TITLE}.bin looks like a compiled mappings file; read it with: mappings decompile {SHOWN_TITLE}.bin\n"),
    ("mappings-output", "mappings", ["compile", "good.zone", f"missing/{COLOUR}.bin"],
     f"mappings: cannot create a file beside missing/{SHOWN_COLOUR}.bin: No such file or directory\n"),
    ("mappings-decompile-missing", "mappings", ["decompile", f"missing/{TITLE}"],
     f"mappings: cannot open missing/{SHOWN_TITLE}: No such file or directory\n"),
    ("mappings-decompile-malformed", "mappings", ["decompile", f"{COLOUR}.bin"], f"{SHOWN_COLOUR}.bin: "),
]


@pytest.mark.parametrize("program,args,shown", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_echoed_arguments_reach_the_terminal_escaped(program, args, shown, sample_dir):
    prepare(sample_dir)
    result = run(program, args, sample_dir)
    for name, stream in (("stdout", result.stdout), ("stderr", result.stderr)):
        assert raw_bytes(stream) == [], (name, stream)
    assert shown.encode() in result.stdout + result.stderr, (result.stdout, result.stderr)


# A path is never cut, so that a line that names a file still names it.
def test_a_long_path_is_shown_whole(tmp_path):
    name = "d" * 200 + "\x1b"
    result = run("mappings", ["compile", name, "out.bin"], tmp_path)
    assert result.stderr == f"mappings: cannot open {'d' * 200}\\027: No such file or directory\n".encode()
