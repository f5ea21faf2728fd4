"""The README's guided first run holds the programs' real output: the blocks
between its walkthrough markers are made again here and compared, so that
the README cannot drift from what the programs print. The annotated byte
layouts are checked against the messages too: their offsets run on without
a gap, their bytes are the message's, each number they name is the number
in its bytes, and each compression pointer points where it says, at the
name it says (read back by dnspython).

The commands that need a port are run as the README gives them: the guided
run's query over the network where the terminal has no login, with the name
it says to export, and the queries whose answers the README states.

Login of the DHCP exchange and of the stated answers: the position that
the package test uses too, held while each serves there. The guided run's
query serves on port 4000, the first position's, as the README's lent name
does, held against the other files that use it."""
import ipaddress
import os
import pathlib
import re
import shlex
import subprocess

import dns.name
import pytest

from conftest import (DATA_DIR, FIRST_PORT, LENT_POSITION, LOGINS, MAPPINGS_TOOL, SHARED_POSITION, hold_position,
                      login_at, quorin_env, read_login_names, response_wire, run_quorin)

README = DATA_DIR.parent / "README.md"
CLIENT = os.environ.get("CLIENT", "")
RESPONDER = os.environ.get("RESPONDER", "")
# The login of the DHCP exchange.
LOGIN_POSITION = SHARED_POSITION

SHIPPED_LOGINS = DATA_DIR.parent / "common" / "login_names.txt"

# The walkthrough's command, as the README gives it.
DNS_COMMAND = ["-x", "4660", "mail.stu.", "15"]


def heading_anchor(heading):
    """The anchor that a Markdown renderer gives a heading: lower case,
    punctuation dropped, spaces as hyphens."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def test_readme_links_reach_their_targets():
    """Every link to a section names a heading of the README (the table of
    contents included), and every link to a file names a file of the tree."""
    text = README.read_text()
    anchors = {heading_anchor(h) for h in re.findall(r"^#{2,4} (.+)$", text, re.M)}
    targets = re.findall(r"\]\(#([^)]+)\)", text)
    assert len(targets) > 20
    for target in targets:
        assert target in anchors, f"no heading for #{target}"
    contents = text[text.index("## Contents\n"):]
    contents = contents[:contents.index("\n## ", 1)]
    assert set(re.findall(r"\]\(#([^)]+)\)", contents)) == {
        heading_anchor(h) for h in re.findall(r"^## (.+)$", text, re.M) if h != "Contents"}
    files = re.findall(r"\]\((?!#|[a-z]+:)([^)#]+)\)", text)
    assert "docs/DEVELOPING.md" in files
    for path in files:
        assert (README.parent / path).is_file(), path


def list_names(path):
    """The login names of a login list, in port order."""
    return [line.strip() for line in path.read_text().splitlines() if line.strip() and not line.startswith("#")]


def test_port_command_prints_the_port_the_readme_shows():
    """client on an empty script prints the port of the first name and sends
    nothing, as the section on ports shows it."""
    if not CLIENT:
        pytest.skip("client is not built in this tree")
    found = re.search(r"\(here for `(\w+)`, the first name of the shipped list\):\n\n"
                      r"    build/client/client /dev/null\n    (Setting up UDP on port \d+)\n", README.read_text())
    assert found
    assert list_names(SHIPPED_LOGINS)[0] == found.group(1)
    # The build may use a course's own list; its first name has the same port.
    first, _ = login_at(0)
    result = subprocess.run([CLIENT, "/dev/null"], env=quorin_env(first), capture_output=True, text=True, timeout=30,
                            stdin=subprocess.DEVNULL)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", found.group(2) + "\n")


def marked_block(name):
    """The text of the fenced block between the README's markers for `name`."""
    text = README.read_text()
    found = re.search(rf"<!-- walkthrough:{re.escape(name)} begin -->\n```\n(.*?)```\n"
                      rf"<!-- walkthrough:{re.escape(name)} end -->", text, re.S)
    assert found, f"the README has no block walkthrough:{name}"
    return found.group(1)


@pytest.fixture
def dns_run(sample_dir):
    result = run_quorin(DNS_COMMAND, cwd=sample_dir)
    assert result.returncode == 0, result.stderr
    return result


def test_readme_shows_the_command_it_runs():
    assert "    ../server/quorin " + " ".join(DNS_COMMAND) + "\n" in README.read_text()


def test_dns_output_is_what_quorin_prints(dns_run):
    assert dns_run.stdout == ""
    assert marked_block("dns-output").rstrip("\n") == dns_run.stderr.rstrip("\n")


def layout_rows():
    """(offset, bytes, field) of each row of the annotated layout."""
    rows = []
    for line in marked_block("dns-layout").split("\n")[1:]:
        if not line:
            continue
        found = re.fullmatch(r"\s*(\d+)  ((?:[0-9a-f]{2} )*[0-9a-f]{2})\s+(.*)", line)
        assert found, f"not a layout row: {line!r}"
        rows.append((int(found.group(1)), bytes.fromhex(found.group(2)), found.group(3)))
    return rows


FLAG_BITS = {"QR": (15, 1), "opcode": (11, 15), "AA": (10, 1), "TC": (9, 1), "RD": (8, 1), "RA": (7, 1),
             "RCODE": (0, 15)}


def test_dns_layout_is_the_response_byte_for_byte(dns_run):
    wire = response_wire(dns_run.stderr)
    rows = layout_rows()
    offset = 0
    for row_offset, data, _ in rows:
        assert row_offset == offset, f"row at {row_offset} should begin at {offset}"
        offset += len(data)
    assert b"".join(data for _, data, _ in rows) == wire


def test_dns_layout_names_the_numbers_in_its_bytes(dns_run):
    checked = 0
    for offset, data, field in layout_rows():
        value = int.from_bytes(data, "big")
        number = re.match(r"(?:ID|[A-Z]+) (0x[0-9a-f]+|\d+)\b", field)
        if number and not field.startswith(("NAME", "EXCHANGE", "QNAME")):
            assert value == int(number.group(1), 0), (offset, field)
            checked += 1
        if field.startswith("flags:"):
            for name, (shift, mask) in FLAG_BITS.items():
                stated = re.search(rf"\b{name} (\d+)", field)
                assert stated, (name, field)
                assert (value >> shift) & mask == int(stated.group(1)), (name, field)
            checked += 1
    assert checked >= 15


def test_dns_layout_pointers_point_where_it_says(dns_run):
    wire = response_wire(dns_run.stderr)
    pointers = 0
    for offset, data, field in layout_rows():
        for target, name in re.findall(r"pointer to offset (\d+) = (\S+)", field):
            target = int(target)
            # The row ends with the pointer: two bytes, top bits 11.
            assert data[-2] >> 6 == 3 and ((data[-2] & 0x3F) << 8 | data[-1]) == target, (offset, field)
            assert dns.name.from_wire(wire, target)[0].to_text() == name, (offset, field)
            pointers += 1
        # A name field that holds labels: the row's own bytes decode to them.
        for length, label in re.findall(r'a label of (\d+) bytes "([^"]+)"', field):
            assert label.encode() in data and data[data.index(label.encode()) - 1] == int(length), field
    assert pointers == 4


def test_dns_uncompressed_size_is_as_stated(sample_dir):
    stated = re.search(r"`\.\./server/quorin (-x 2 [^`]+)` shows the\s+answers written whole \((\d+) bytes\)",
                       README.read_text())
    assert stated
    result = run_quorin(stated.group(1).split(), cwd=sample_dir)
    assert result.returncode == 0, result.stderr
    assert len(response_wire(result.stderr)) == int(stated.group(2))


def test_zone_example_compiles(tmp_path):
    source = tmp_path / "example.zone"
    source.write_text(marked_block("zone-example"))
    out = tmp_path / "mappings.bin"
    result = subprocess.run([MAPPINGS_TOOL, "compile", str(source), str(out)], capture_output=True, text=True,
                            timeout=30)
    assert result.returncode == 0, result.stderr
    back = subprocess.run([MAPPINGS_TOOL, "decompile", str(out)], capture_output=True, text=True, timeout=30)
    assert back.stdout.split("\n") == [
        "stu. 3600 SOA ns.stu. admin.stu. 2024090101 7200 900 1209600 300",
        "stu. 3600 NS ns.stu.",
        "ns.stu. 3600 A 10.0.0.53",
        "host.stu. 300 A 10.0.0.1",
        "host.stu. 300 AAAA 2001:db8::1",
        "alias.stu. 300 CNAME host.stu.",
        "mail.stu. 300 MX 10 host.stu.",
        "1.0.0.10.in-addr.arpa. 300 PTR host.stu.",
        "x.stu. 300 TYPE16 \\# 3 616263",
        "",
    ]


# ------------------------------------------------------------ DHCP ------

@pytest.fixture(scope="module")
def dhcp_run():
    """client -d data/eth-disc against dhcp-responder -n 1, as the README runs
    them: the client's run and the responder's status."""
    if not CLIENT or not RESPONDER:
        pytest.skip("client or dhcp-responder is not built in this tree")
    login, port = login_at(LOGIN_POSITION)
    env = quorin_env(login)
    with hold_position(LOGIN_POSITION):
        responder = subprocess.Popen([RESPONDER, "-n", "1", "-s", "20"], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            assert responder.stderr.readline() == f"Listening on 127.0.0.1 port {port}\n"
            client = subprocess.run([CLIENT, "-d", str(DATA_DIR / "eth-disc")], env=env, capture_output=True,
                                    text=True, timeout=30, stdin=subprocess.DEVNULL)
            responder.communicate(timeout=30)
        finally:
            if responder.poll() is None:
                responder.kill()
                responder.wait(5)
    assert client.returncode == 0 and responder.returncode == 0, client.stdout + client.stderr
    return client


def test_readme_shows_the_dhcp_commands_it_runs():
    text = README.read_text()
    assert "    build/responder/dhcp-responder -n 1\n    build/client/client -d data/eth-disc\n" in text


def test_dhcp_output_is_what_client_prints(dhcp_run):
    assert marked_block("dhcp-output").rstrip("\n") == dhcp_run.stdout.rstrip("\n")


def reply_dump(stderr):
    """The hex rows of the reply: the second dump on standard error."""
    dumps = []
    rows = []
    for line in stderr.split("\n"):
        if line.startswith(" "):
            rows.append(line)
        elif rows:
            dumps.append("\n".join(rows))
            rows = []
    assert len(dumps) == 2, stderr
    return dumps[1]


def test_dhcp_reply_rows_are_what_client_prints(dhcp_run):
    assert marked_block("dhcp-reply-rows").rstrip("\n") == reply_dump(dhcp_run.stderr)


def dhcp_layout_rows():
    rows = []
    for line in marked_block("dhcp-layout").split("\n")[1:]:
        if not line:
            continue
        found = re.fullmatch(r"\s*(\d+)  ((?:[0-9a-f]{2}(?:x\d+)? )*[0-9a-f]{2}(?:x\d+)?)\s+(.*)", line)
        assert found, f"not a layout row: {line!r}"
        data = b""
        for item in found.group(2).split():
            byte, _, count = item.partition("x")
            data += bytes.fromhex(byte) * (int(count) if count else 1)
        rows.append((int(found.group(1)), data, found.group(3)))
    return rows


def test_dhcp_layout_is_the_reply_byte_for_byte(dhcp_run):
    reply = bytes.fromhex(reply_dump(dhcp_run.stderr).replace(".", " ").replace("\n", " "))
    rows = dhcp_layout_rows()
    offset = 0
    for row_offset, data, _ in rows:
        assert row_offset == offset, f"row at {row_offset} should begin at {offset}"
        offset += len(data)
    assert b"".join(data for _, data, _ in rows) == reply


def test_dhcp_layout_names_the_values_in_its_bytes():
    checked = 0
    for offset, data, field in dhcp_layout_rows():
        number = re.match(r"(op|htype|hlen|hops|xid|secs|flags) (\d+)\b", field)
        if number:
            assert int.from_bytes(data, "big") == int(number.group(2)), field
            checked += 1
        address = re.match(r"[a-z]+addr (\d+\.\d+\.\d+\.\d+)", field)
        if address:
            assert str(ipaddress.IPv4Address(data)) == address.group(1), field
            checked += 1
        option = re.match(r"option (\d+)\D*(?:, length (\d+): (.*))?", field)
        if option:
            assert data[0] == int(option.group(1)), field
            if option.group(2):
                value = data[2:]
                assert data[1] == int(option.group(2)) == len(value), field
                stated = option.group(3).split()[0]
                if "." in stated:
                    assert str(ipaddress.IPv4Address(value)) == stated, field
                else:
                    assert int.from_bytes(value, "big") == int(stated), field
            checked += 1
        if field.startswith("magic cookie"):
            assert data == bytes([99, 130, 83, 99]), field
            checked += 1
    assert checked == 16


# ------------------------------------------------- commands with a port ---

def readme_section(heading):
    """The text of the README's section `## heading`, up to the next one."""
    text = README.read_text()
    start = text.index(f"\n## {heading}\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end != -1 else len(text)]


def indented_lines(section):
    """The lines of the section's indented blocks, fenced blocks left out."""
    lines = []
    fenced = False
    for line in section.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced and line.startswith("    "):
            lines.append(line[4:])
    return lines


def needs_port(words):
    """Whether a command line runs a program on the user's port: quorin in
    server mode, client, the responder, the checker, or a DNS query."""
    program = pathlib.Path(words[0]).name
    return (program in ("client", "dhcp-responder", "dhcp-check", "dig", "kdig")
            or (program == "quorin" and "-s" in words))


EXPORT = re.compile(r"To run the programs yourself here: export LOGNAME=(\S+)")


def guided_commands():
    """(the name the guided run says to export, its first command that needs
    a port, the dig command after it), each as the README gives it; the
    export comes first."""
    lines = indented_lines(readme_section("A guided first run"))
    commands = [line.split("#")[0].split() for line in lines]
    first = next(i for i, words in enumerate(commands) if words and needs_port(words))
    said = [EXPORT.fullmatch(line) for line in lines[:first]]
    said = [found.group(1) for found in said if found]
    assert said, f"the guided run says nothing of LOGNAME before {lines[first]!r}"
    dig = next(words for words in commands[first:] if words and words[0] == "dig")
    return said[0], commands[first], dig


@pytest.mark.parametrize("exported", [True, False], ids=["with-the-export", "without"])
def test_guided_network_query_runs_where_there_is_no_login(start_server, sample_dir, exported):
    """With getlogin() giving no name, the guided run's server command works
    once its export has been run, and without it ends as the README says."""
    name, command, dig = guided_commands()
    assert name == read_login_names(SHIPPED_LOGINS)[0]
    assert pathlib.Path(command[0]).name == "quorin"
    # The name lent is the first of the list the build used.
    logname = LOGINS[0] if exported else None
    with hold_position(LENT_POSITION):
        server = start_server(None, command[1:], cwd=sample_dir, logname=logname)
        if not exported:
            status, stderr = server.finish(timeout=10)
            assert (status, stderr) == (1, "ERROR: no login name at this terminal and LOGNAME is not set, "
                                           "so no port can be chosen\n")
            return
        port = server.wait_listening()
        assert port == FIRST_PORT
        answer = subprocess.run([word.replace("PORT", str(port)) for word in dig], capture_output=True, text=True,
                                timeout=30, stdin=subprocess.DEVNULL)
        status, stderr = server.finish(timeout=10)
    assert status == 0, stderr
    assert "status: NOERROR" in answer.stdout, answer.stdout
    assert "mail.stu.\t\t300\tIN\tMX\t20 mx2.stu." in answer.stdout, answer.stdout


def readme_dig(pattern):
    """The dig command of the README, in backquotes, that `pattern` matches."""
    found = re.findall(r"`(dig @127\.0\.0\.1 -p PORT [^`]*)`", README.read_text())
    chosen = [command for command in found if re.search(pattern, command)]
    assert len(chosen) == 1, found
    return shlex.split(chosen[0])


def guided_dig_with(name, qtype):
    """The guided run's dig command, asking for another name and type."""
    _, _, dig = guided_commands()
    return dig[:-2] + [name, qtype]


# What the README says a query gets, with the words it says it in: the
# command, a piece of what dig prints, and what quorin says of the datagram
# (None: none reaches it).
STATED_ANSWERS = [
    pytest.param("`ERROR: class or type is unsupported`", lambda: readme_dig(r"\+notcp .* ANY$"),
                 "status: FORMERR", "ERROR: class or type is unsupported\n", id="any-over-udp"),
    pytest.param("dig 9.18 sends an ANY query over TCP, which `quorin` does not serve (`connection refused`)",
                 lambda: [word for word in readme_dig(r"\+notcp .* ANY$") if word != "+notcp"],
                 "connection refused", None, id="any-over-tcp"),
    pytest.param("So `HOST.Stu.` has no record in the sample table and gets SERVFAIL",
                 lambda: guided_dig_with("HOST.Stu.", "A"), "status: SERVFAIL", "No records found\n",
                 id="name-case-differs"),
    pytest.param("where\n  `host.stu.` gets its two addresses", lambda: guided_dig_with("host.stu.", "A"),
                 "host.stu.\t\t300\tIN\tA\t10.0.0.2", "Question: host.stu. A IN\n", id="name-case-same"),
]


@pytest.mark.parametrize("stated, command, dig_says, quorin_says", STATED_ANSWERS)
def test_queries_get_what_the_readme_says(start_server, stated, command, dig_says, quorin_says):
    assert stated in README.read_text()
    login, port = login_at(LOGIN_POSITION)
    with hold_position(LOGIN_POSITION):
        server = start_server(login, ["-s", "3"])
        assert server.wait_listening() == port
        answer = subprocess.run([word.replace("PORT", str(port)) for word in command()], capture_output=True,
                                text=True, timeout=30, stdin=subprocess.DEVNULL)
        status, stderr = server.finish(timeout=10)
    assert dig_says in answer.stdout + answer.stderr, answer.stdout + answer.stderr
    if quorin_says is None:
        assert "Received" not in stderr and stderr.endswith("No response received. Shutting down.\n"), stderr
    else:
        assert quorin_says in stderr, stderr
