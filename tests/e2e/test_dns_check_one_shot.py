"""dns-check's one-shot servers (`-- COMMAND`) end to end: only a socket of
a process that the command started counts as the server listening, on every
address form that 127.0.0.1 reaches (an IPv6 socket on "::" that takes IPv4
too, as Java's DatagramSocket binds); whatever the command started, behind
a shell or in a session of its own, is ended and reaped before the next
query's command starts; a port already taken, a command that cannot start
and one that binds another port are each told at once in one line, status
2, nothing graded; the command is given PORT beside LOGNAME, and where it
takes another port anyway (quorin under a terminal login, through the
getlogin preload) the line says why. Without --, a port where nothing is
bound at all is refused before the first query."""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import time

import pytest

from conftest import QUORIN, SOURCE_DIR, quorin_env, take_logins

DNS_CHECK = os.environ.get("DNS_CHECK", "")
# The grader's login, and a second whose port a command may take instead.
(LOGIN, PORT), (OTHER, OTHER_PORT) = take_logins(2)
SUPPORT = SOURCE_DIR / "tests" / "support"


def run_check(args, cwd, login=LOGIN, logname=None, timeout=120):
    return subprocess.run([DNS_CHECK, *args], cwd=cwd, env=quorin_env(login, logname), capture_output=True,
                          text=True, timeout=timeout, stdin=subprocess.DEVNULL)


def count_line(result):
    return result.stdout.splitlines()[-1]


def all_passed(result, count):
    assert result.returncode == 0, result.stdout + result.stderr
    assert count_line(result) == f"{count} queries: {count} passed, 0 failed", result.stdout
    assert result.stderr == ""


# A one-shot DNS server of the test: the reference server's answers, from a
# socket bound as the words after the script say ("dual": "::" with
# IPV6_V6ONLY off), at PORT from the environment, for one datagram.
ONE_SHOT_SERVER = f"""\
import os, socket, sys
sys.path.insert(0, {str(SUPPORT)!r})
import reference_dns_server as reference
server = reference.Server(reference.load_table("mappings.bin"))
form, port = sys.argv[1], int(os.environ["PORT"])
if form == "dual":
    sock = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    sock.bind(("::", port))
else:
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", int(form)))
datagram, peer = sock.recvfrom(512)
reply = server.answer(datagram)
if reply is not None:
    sock.sendto(reply, peer)
"""


@pytest.fixture
def one_shot_server(sample_dir):
    path = sample_dir / "one_shot_server.py"
    path.write_text(ONE_SHOT_SERVER)
    return [sys.executable, str(path)]


# ------------------------------------------------------------ listening ----

def test_a_dual_stack_ipv6_server_is_seen_listening(sample_dir, one_shot_server):
    """Bound to "::" with V6ONLY off, it takes 127.0.0.1's datagrams; before,
    only /proc/net/udp was read, and every query failed "did not listen"."""
    result = run_check(["-n", "3", "--", *one_shot_server, "dual"], sample_dir)
    all_passed(result, 3)


@pytest.mark.parametrize("server", ["quorin", "stays-up"])
def test_a_server_behind_a_shell_is_graded_at_every_query(sample_dir, server):
    """The shell waits for its server: quorin ends after its answer; the
    reference server stays up (on PORT, from its environment) and is killed
    with the shell after the wait for its end. Before, only the shell was
    reaped, and the next query could go to the dying server's socket."""
    command = (f"{QUORIN} -s 5; true" if server == "quorin" else
               f"{sys.executable} {SUPPORT / 'reference_dns_server.py'} --port \"$PORT\"; true")
    result = run_check(["-n", "3", "--", "sh", "-c", command], sample_dir)
    all_passed(result, 3)


def test_what_leaves_the_session_is_ended_too(sample_dir):
    """A process that setsid takes out of the command's process group and
    session is ended and reaped with the rest: none is left after the run."""
    pids = sample_dir / "pids"
    command = f"setsid sleep 300 & echo $! >>{pids}; exec {QUORIN} -s 5"
    result = run_check(["-n", "2", "--", "sh", "-c", command], sample_dir)
    all_passed(result, 2)
    left = [pid for pid in pids.read_text().split() if pathlib.Path(f"/proc/{pid}").exists()]
    assert len(pids.read_text().split()) == 2 and left == []


def test_the_command_gets_port_and_logname(sample_dir):
    """The command is told its port (PORT) beside its login (LOGNAME, from
    -u); its output shows under -d -d, which dumps passing queries too."""
    result = run_check(["-u", LOGIN, "-n", "1", "-d", "-d", "--", "sh", "-c",
                        f"echo \"PORT=$PORT LOGNAME=$LOGNAME\"; exec {QUORIN} -s 5"], sample_dir, login=None,
                       logname=OTHER)
    assert result.returncode == 0, result.stdout + result.stderr
    assert f"  | PORT={PORT} LOGNAME={LOGIN}\n" in result.stderr


# ------------------------------------------------------------ refused ------

def refused(result, line):
    assert (result.returncode, result.stdout, result.stderr) == (2, "", f"ERROR: {line}\n")


def test_a_port_already_taken_is_refused_before_the_command(sample_dir):
    """A stale server there would be graded in the command's place: before,
    `-- false` passed every query against it."""
    stale = subprocess.Popen([sys.executable, str(SUPPORT / "reference_dns_server.py"), "--port", str(PORT)],
                             cwd=sample_dir, stdin=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not port_bound(PORT) and time.monotonic() < deadline:
            time.sleep(0.02)
        result = run_check(["--", "false"], sample_dir)
        tap = run_check(["-t", "--", "false"], sample_dir)
    finally:
        stale.kill()
        stale.wait()
    line = f"port {PORT} is already in use: stop what listens there, or grade it without --"
    refused(result, line)
    assert tap.returncode == 2 and tap.stdout == f"TAP version 13\n1..0 # SKIP {line}\n"


def port_bound(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return True
    return False


def test_a_command_that_cannot_start_is_refused_at_once(sample_dir):
    started = time.monotonic()
    result = run_check(["--", "/no/such/server", "-s", "5"], sample_dir)
    refused(result, "cannot start /no/such/server: No such file or directory")
    assert time.monotonic() - started < 3  # before: 5 s a query


def test_a_command_that_binds_another_port_is_refused_at_once(sample_dir, one_shot_server):
    started = time.monotonic()
    result = run_check(["--", *one_shot_server, str(OTHER_PORT)], sample_dir)
    refused(result, f"{sys.executable} bound port {OTHER_PORT}, not port {PORT} (given to it as PORT={PORT})")
    assert time.monotonic() - started < 3


def test_quorin_under_a_terminal_login_takes_that_port_and_says_so(sample_dir):
    """An instructor at a terminal grades a student's port: quorin follows
    the port rule, the terminal's login before LOGNAME, and binds the
    instructor's port; before, every query failed after 5 s."""
    result = run_check(["-u", LOGIN, "--", QUORIN, "-s", "5"], sample_dir, login=OTHER)
    refused(result, f"{QUORIN} bound port {OTHER_PORT}, not port {PORT}: "
                    f"it took the terminal's login {OTHER} before LOGNAME={LOGIN}")


def test_nothing_bound_without_a_command_is_refused(sample_dir):
    """No server at all: nothing is asked (before, 58 queries of 2 s each,
    and the silence of the 11-byte datagram passed)."""
    started = time.monotonic()
    result = run_check([], sample_dir)
    refused(result, f"nothing is bound to UDP port {PORT} on this machine, so no server can answer: start it "
                    "first, or name a one-shot server after --")
    assert time.monotonic() - started < 3


# ------------------------------------------------------------ MAPPINGS -----

@pytest.mark.parametrize("here", [True, False], ids=["another-file-here", "none-here"])
def test_mappings_other_than_the_command_folders_is_warned_of(sample_dir, tmp_path_factory, here):
    """The command runs in dns-check's folder, where quorin loads
    mappings.bin whatever MAPPINGS names: one line says so before grading."""
    other = tmp_path_factory.mktemp("other") / "other.bin"
    other.write_bytes((sample_dir / "mappings.bin").read_bytes())
    folder = sample_dir if here else other.parent
    result = run_check(["-n", "1", str(other), "--", QUORIN, "-s", "5"], folder)
    where = "would load mappings.bin, another file" if here else "would find no mappings.bin"
    assert result.stderr == (f"WARNING: grading against {other}, but the command runs in this folder, "
                             f"where quorin {where}\n")
    # The same records here: quorin passes; no mappings.bin: it cannot load.
    assert result.returncode == (0 if here else 1), result.stdout
    same = run_check(["-n", "1", str(sample_dir / "mappings.bin"), "--", QUORIN, "-s", "5"], sample_dir)
    assert same.returncode == 0 and same.stderr == ""


# ------------------------------------------------------------ the README ---
# The port rule for a student's server, as the README gives it in Python
# and in C: each function run as written, but for the list it reads (the
# one the programs were built with), under the getlogin preload.

README = SOURCE_DIR / "README.md"
LOGIN_NAMES = pathlib.Path(os.environ.get("LOGIN_NAMES", SOURCE_DIR / "common" / "login_names.txt"))
INSTALLED_LIST = "/usr/share/protocol-simulators/login_names.txt"


def readme_block(lead):
    """The indented block that follows the line `lead` in the README's
    section on the port a server binds, unindented."""
    text = README.read_text()
    section = text[text.index("### The port your server binds\n"):]
    rest = section[section.index(f"\n{lead}\n\n") + len(lead) + 3:]
    lines = []
    for line in rest.split("\n"):
        if line and not line.startswith("    "):
            break
        lines.append(line[4:])
    return "\n".join(lines).strip() + "\n"


@pytest.fixture(scope="module")
def port_finders(tmp_path_factory):
    """The README's two functions as programs that print the port found."""
    folder = tmp_path_factory.mktemp("port-rule")
    python = readme_block("In Python:")
    c = readme_block("In C (-1 where there is no port):")
    assert INSTALLED_LIST in python and INSTALLED_LIST in c
    script = folder / "find_port.py"
    script.write_text(python.replace(INSTALLED_LIST, str(LOGIN_NAMES)) + "\nprint(find_port())\n")
    finders = {"python": [sys.executable, str(script)]}
    compiler = next((found for found in map(shutil.which, ("cc", "gcc", "clang")) if found), None)
    if compiler:
        source = folder / "find_port.c"
        source.write_text(c.replace(INSTALLED_LIST, str(LOGIN_NAMES)) +
                          "\nint main(void)\n{\n    printf(\"%d\\n\", find_port());\n    return 0;\n}\n")
        subprocess.run([compiler, "-std=c99", "-D_POSIX_C_SOURCE=200809L", "-Wall", "-Wextra", "-Werror",
                        "-o", str(folder / "find_port"), str(source)], check=True, capture_output=True, timeout=60)
        finders["c"] = [str(folder / "find_port")]
    return finders


@pytest.mark.parametrize("language", ["python", "c"])
@pytest.mark.parametrize("terminal,logname,port,expected", [
    (None, None, "4321", "4321"),      # PORT first, whatever the logins say
    (OTHER, LOGIN, "4321", "4321"),
    (OTHER, LOGIN, None, str(OTHER_PORT)),  # the terminal's login before LOGNAME
    (None, LOGIN, None, str(PORT)),
    (None, "nobody-here", None, None),  # a name not in the list: no port
], ids=["port", "port-before-logins", "terminal", "logname", "not-listed"])
def test_the_readmes_port_rule_finds_the_port(port_finders, language, terminal, logname, port, expected):
    if language not in port_finders:
        pytest.skip("no C compiler here")
    env = quorin_env(terminal, logname)
    env.pop("PORT", None)
    if port is not None:
        env["PORT"] = port
    result = subprocess.run(port_finders[language], env=env, capture_output=True, text=True, timeout=30)
    if expected is None and language == "python":
        assert (result.returncode, result.stdout) == (1, "")
        assert result.stderr == "ERROR: login name nobody-here is not in the login table\n"
    else:
        assert (result.returncode, result.stdout) == (0, (expected or "-1") + "\n"), result.stderr


def test_a_server_written_to_the_readmes_rule_is_graded_on_the_port_given(sample_dir, port_finders):
    """The Python function in a one-shot server: under -u it finds the port
    the grader gives, though the terminal's login is another's."""
    server = sample_dir / "rule_server.py"
    server.write_text(readme_block("In Python:").replace(INSTALLED_LIST, str(LOGIN_NAMES)) +
                      ONE_SHOT_SERVER.replace('int(os.environ["PORT"])', "find_port()").replace(
                          "sock.bind((\"127.0.0.1\", int(form)))", "sock.bind((\"127.0.0.1\", port))"))
    result = run_check(["-u", LOGIN, "-n", "2", "--", sys.executable, str(server), "v4"], sample_dir, login=OTHER)
    all_passed(result, 2)


def test_the_readmes_example_runs_where_it_says(tmp_path):
    """The README's one-shot example, typed in the demo's folder of a build
    tree (here one with the built programs linked in), gives the output it
    shows: the first line, but for the port and login, and the count."""
    text = README.read_text()
    example = text[text.index("    $ cd build/demo\n    $ ") + len("    $ cd build/demo\n    $ "):]
    command, shown = example.split("\n", 1)
    shown_lines = shown.split("\n\n", 1)[0].split("\n")
    build = tmp_path / "build"
    for folder, program in (("dns_checker", "dns-check"), ("server", "quorin")):
        (build / folder).mkdir(parents=True)
        (build / folder / program).symlink_to(DNS_CHECK if program == "dns-check" else QUORIN)
    demo = build / "demo"
    demo.mkdir()
    shutil.copy(SOURCE_DIR / "data" / "sample.zone", demo)
    subprocess.run([os.environ["MAPPINGS_TOOL"], "compile", "sample.zone", "mappings.bin"], cwd=demo, check=True,
                   capture_output=True, timeout=30)
    words = command.split()
    result = subprocess.run(words, cwd=demo, env=quorin_env(LOGIN), capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == shown_lines[0].strip().replace("port 4000 (alice)", f"port {PORT} ({LOGIN})")
    assert lines[-1] == shown_lines[-1].strip()
