"""Where quorin, client and dhcp-responder take the login name that decides
the port: getlogin() (given through the getlogin preload), or, where it
gives none, LOGNAME; getlogin's name wins whatever LOGNAME says. Where there
is no port, each program says why in one line on the stream of its other
errors, the name escaped byte by byte and cut at 64 bytes.

Logins of this file: two of its own, the second never served on; the
other names it uses are in no list."""
import subprocess

import pytest

from conftest import CLIENT, DATA_DIR, QUORIN, RESPONDER, quorin_env, run_client, run_quorin, take_logins

# The file's login, and another name of the list, whose port nothing here
# binds (held, so that no other file serves there either).
(LOGIN, PORT), (OTHER, _) = take_logins(2)
# Upper case is never in a list, so this name is in none.
UNLISTED = "Visitor"
NO_LOGIN = "ERROR: no login name at this terminal and LOGNAME is not set, so no port can be chosen\n"


def unlisted(shown, source=" (from LOGNAME)"):
    return f"ERROR: login name {shown}{source} is not in the login table, so it has no port\n"


# ------------------------------------------------ a port from LOGNAME ---

@pytest.mark.parametrize("terminal,logname", [
    pytest.param(None, LOGIN, id="no-terminal-login-logname-listed"),
    pytest.param(LOGIN, OTHER, id="terminal-login-wins-over-logname"),
])
def test_client_and_responder_meet_on_the_port(start_responder, tmp_path, terminal, logname):
    responder = start_responder(terminal, ["-n", "1", "-s", "20"], logname=logname)
    assert responder.wait_listening() == PORT
    result = run_client([str(DATA_DIR / "eth-disc")], terminal, logname=logname)
    assert result.returncode == 0, result.stdout
    assert result.stderr == f"Setting up UDP on port {PORT}\n"
    assert "Message Type = DHCP Discover\n" in result.stdout and "Message Type = DHCP Offer\n" in result.stdout
    status, narration = responder.finish()
    assert status == 0, narration
    assert "Sending DHCPOFFER" in narration


@pytest.mark.parametrize("terminal,logname", [
    pytest.param(None, LOGIN, id="no-terminal-login-logname-listed"),
    pytest.param(LOGIN, OTHER, id="terminal-login-wins-over-logname"),
])
def test_quorin_serves_on_the_port(start_server, terminal, logname):
    server = start_server(terminal, ["-d", "-s", "1"], logname=logname)
    assert server.wait_listening() == PORT
    status, stderr = server.finish()
    assert stderr.startswith(f"Looking up port number for {LOGIN}\nPort number is {PORT}\n"), stderr


# ------------------------------------------------ no port ---

# (getlogin's name, LOGNAME, the line each program prints). None: no name,
# LOGNAME unset.
NO_PORT_CASES = [
    pytest.param(None, UNLISTED, unlisted(UNLISTED), id="logname-not-in-the-list"),
    pytest.param(None, None, NO_LOGIN, id="neither"),
    pytest.param(None, "", NO_LOGIN, id="logname-empty"),
    # getlogin's name is used, in the table or not.
    pytest.param(UNLISTED, LOGIN, unlisted(UNLISTED, ""), id="terminal-login-not-in-the-list"),
    # U+200B, a zero-width space: the three bytes e2 80 8b in UTF-8.
    pytest.param(None, "tty\x1b]0;owned\x07\x7f\u200b",
                 unlisted("tty\\027]0;owned\\007\\127\\226\\128\\139"), id="logname-with-control-bytes"),
    pytest.param(None, "n" * 64 + "\x1b[2J", unlisted("n" * 64), id="logname-cut-at-64-bytes"),
]


def run_program(command, terminal, logname, cwd=None):
    """A run that ends at once; environment strings go through as bytes."""
    return subprocess.run(command, cwd=cwd, env=quorin_env(terminal, logname), capture_output=True, timeout=20,
                          stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("terminal,logname,said", NO_PORT_CASES)
def test_quorin_says_why_it_has_no_port(sample_dir, terminal, logname, said):
    result = run_program([QUORIN, "-s", "30"], terminal, logname, cwd=sample_dir)
    assert (result.returncode, result.stdout, result.stderr.decode()) == (1, b"", said)


@pytest.mark.parametrize("terminal,logname,said", NO_PORT_CASES)
def test_responder_says_why_it_has_no_port(terminal, logname, said):
    result = run_program([RESPONDER, "-s", "30"], terminal, logname)
    assert (result.returncode, result.stdout, result.stderr.decode()) == (1, b"", said)


@pytest.mark.parametrize("terminal,logname,said", NO_PORT_CASES)
def test_client_says_why_it_has_no_port(terminal, logname, said):
    result = run_program([CLIENT, str(DATA_DIR / "eth-disc")], terminal, logname)
    # client's errors go to standard output.
    assert (result.returncode, result.stdout.decode(), result.stderr) == (1, said, b"")


def test_quorin_traces_the_name_from_logname_escaped(sample_dir):
    logname = "bell\x07" + "x" * 80
    result = run_program([QUORIN, "-d", "-s", "30"], None, logname, cwd=sample_dir)
    shown = "bell\\007" + "x" * 59
    assert result.stderr.decode() == f"Looking up port number for {shown}\n" + unlisted(shown)
    assert result.returncode == 1


def test_no_server_mode_needs_no_login(sample_dir):
    result = run_quorin(["host.stu.", "1"], sample_dir, env=quorin_env(None))
    assert result.returncode == 0, result.stderr
