"""tools/demo.sh on a machine without a terminal login: run on a clean copy
of the source tree, which it builds in a build folder of its own (never the
tree under test), with getlogin() giving no name (the getlogin preload with
no FAKE_LOGIN) and LOGNAME unset. It lends the first name of the login list
to client and dhcp-responder, says so with the command that gives the user's
own runs the same name, and shows the DHCP exchange.

Runs in the normal build tree only. Serves on port 4000, the first
position's, held against the other files that serve there."""
import os
import re
import shutil
import socket
import subprocess

import pytest

from conftest import (FAKE_GETLOGIN, LENT_POSITION, LOGIN_NAMES_FILE, LOGINS, SOURCE_DIR, hold_position,
                      read_login_names)

pytestmark = pytest.mark.skipif(os.environ.get("SANITIZED_TREE") == "1",
                                reason="builds a tree of its own; run in the normal tree only")

FIRST, FIRST_PORT = LOGINS[0], 4000
LENT_LINES = (f"No login name at this terminal: client and dhcp-responder run as LOGNAME={FIRST}, port {FIRST_PORT}\n"
              f"To run the programs yourself here: export LOGNAME={FIRST}\n")
README = SOURCE_DIR / "README.md"
SHIPPED_FIRST = read_login_names(SOURCE_DIR / "common" / "login_names.txt")[0]


def demo_env(logname=None):
    env = dict(os.environ, LD_PRELOAD=FAKE_GETLOGIN)
    env.pop("FAKE_LOGIN", None)
    env.pop("LOGNAME", None)
    if logname is not None:
        env["LOGNAME"] = logname
    return env


@pytest.fixture(scope="module")
def demo_tree(tmp_path_factory):
    """A copy of the sources, without build trees or version control, built
    as the demo builds it (so that the runs below time only the demo)."""
    tree = tmp_path_factory.mktemp("demo") / "tree"
    shutil.copytree(SOURCE_DIR, tree, symlinks=True,
                    ignore=shutil.ignore_patterns(".git", "build", "build-*", "__pycache__"))
    # The demo's own configure and build, which its first run would make;
    # with the login list of the tree under test, which the demo's own
    # configure then keeps.
    warm = subprocess.run(["bash", "-c", 'cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOGIN_NAMES="$1" '
                           "> /dev/null && cmake --build build -j6 --target quorin mappings client dhcp_responder "
                           "dhcp_check dns_check > /dev/null", "warm", str(LOGIN_NAMES_FILE)],
                          cwd=tree, capture_output=True, text=True, timeout=280)
    assert warm.returncode == 0, warm.stdout + warm.stderr
    return tree


def run_demo(tree, env):
    return subprocess.run([str(tree / "tools" / "demo.sh")], cwd=tree, env=env, capture_output=True, text=True,
                          timeout=120, stdin=subprocess.DEVNULL)


def test_without_a_login_the_demo_lends_the_first_name_and_shows_the_exchange(demo_tree):
    with hold_position(LENT_POSITION):
        result = run_demo(demo_tree, demo_env())
    assert result.returncode == 0, result.stdout + result.stderr
    # The DNS half, then the line, then the exchange.
    assert "Response as byte block" in result.stderr
    assert result.stdout.startswith(LENT_LINES), result.stdout
    assert "Message Type = DHCP Discover\n" in result.stdout
    assert "Message Type = DHCP Offer\n" in result.stdout
    assert f"Listening on 127.0.0.1 port {FIRST_PORT}\n" in result.stderr
    assert "DHCPDISCOVER xid 0x0000002a" in result.stderr and "Sending DHCPOFFER" in result.stderr


def test_the_demo_says_it_builds_before_its_first_build(tmp_path):
    """On a tree not built yet, the line comes before the first cmake (a
    stand-in on PATH, which stops the demo there); once built (the tree
    above), the demo says nothing of building."""
    tree = tmp_path / "tree"
    (tree / "tools").mkdir(parents=True)
    shutil.copy(SOURCE_DIR / "tools" / "demo.sh", tree / "tools" / "demo.sh")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "cmake").write_text("#!/bin/sh\necho \"cmake $*\" >&2\nexit 1\n")
    (bin_dir / "cmake").chmod(0o755)
    env = dict(demo_env(), PATH=f"{bin_dir}:{os.environ['PATH']}")
    # One stream for both, so that the order shows.
    result = subprocess.run([str(tree / "tools" / "demo.sh")], cwd=tree, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=60, stdin=subprocess.DEVNULL)
    assert result.returncode == 1
    assert result.stdout.startswith("Building the programs (first run only)\ncmake -S . -B build "), result.stdout


def test_with_logname_set_nothing_is_lent(demo_tree):
    with hold_position(LENT_POSITION):
        result = run_demo(demo_tree, demo_env(logname=FIRST))
    assert result.returncode == 0, result.stdout + result.stderr
    assert "No login name" not in result.stdout
    assert "Message Type = DHCP Offer\n" in result.stdout


def test_a_taken_port_is_said_by_the_responder_and_the_demo_ends_normally(demo_tree):
    with hold_position(LENT_POSITION), socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as holder:
        holder.bind(("127.0.0.1", FIRST_PORT))
        result = run_demo(demo_tree, demo_env())
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout == (LENT_LINES + "client data/eth-disc not run against dhcp-responder: "
                             f"cannot listen on 127.0.0.1 port {FIRST_PORT}: Address already in use\n")


def test_readme_shows_the_lines_the_demo_prints():
    # The lines the runs above check, as the README quotes them for the
    # shipped list (the tree under test may be built with a course's own).
    shown = re.search(r"with the shipped list:\n\n((?:    .*\n)+)", README.read_text())
    assert shown, "the README does not show the demo's lines"
    lines = "".join(line[4:] + "\n" for line in shown.group(1).splitlines())
    assert lines.replace(f"LOGNAME={SHIPPED_FIRST}", f"LOGNAME={FIRST}") == LENT_LINES
