"""dhcp-check calibrated on two real DHCP servers that nobody here wrote,
Kea and dnsmasq. Each serves on loopback in a network namespace of its own,
made for the test and gone with it, where a few nftables rules and two
sysctls let it talk with the checker; each gets the verdicts that a careful
server earns: Kea passes every rule of the RFC, dnsmasq every MUST, with a
WARN only where it copies the request's secs. Any other FAIL or WARN here is
the grader's fault, not the server's.

The namespace, its rules and its sysctls need root; the servers need
kea-dhcp4 and dnsmasq (tools/test.sh installs them, and nft). Elsewhere the
tests skip and say why."""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess

import pytest

from conftest import FAKE_GETLOGIN, LENT_POSITION, login_at

CHECKER = os.environ.get("CHECKER", "")
# The servers and the checker meet in namespaces of their own, where no other
# test serves: any login's port will do, and none is held.
LOGIN, PORT = login_at(LENT_POSITION)

# The checker's command line: RFC rules only (a real server is not graded by
# what the course's client accepts), the default wait for a reply, and a
# short one where silence is due, to keep the run short.
EXTRA_ARGS = ["-r", "-w", "4", "-s", "1"]

# Both servers hand out addresses of this subnet; 192.0.2.1 stands for the
# checker's clients (Kea) or for the server (dnsmasq).
SUBNET_ADDRESS = "192.0.2.1"
SERVER_PATH = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"

# The first line and the count line of a run with EXTRA_ARGS.
HEADING = (f"dhcp-check: grading the DHCP server at 127.0.0.1 port {PORT} ({LOGIN}), replies within 4 s, "
           "silence 1 s, RFC rules only")
COUNT = re.compile(r"^(\d+) RFC rules: (\d+) passed, (\d+) failed, (\d+) warned, (\d+) not judged(?:: .+)?$", re.M)
RFC_RULE_COUNT = 129
SECS_WARNING = re.compile(r"WARN  [^:]+: secs is 0 \(.*")


def found(program):
    return shutil.which(program, path=SERVER_PATH)


def namespace_problem():
    """Why the servers cannot run here, or None."""
    if os.geteuid() != 0:
        return "needs root: each server runs in a network namespace of its own, with nftables rules and sysctls"
    missing = [program for program in ("unshare", "nft", "ip", "ss", "sysctl") if found(program) is None]
    if missing:
        return f"not installed: {', '.join(missing)}"
    probe = subprocess.run([found("unshare"), "-n", found("nft"), "add", "table", "ip", "probe"], capture_output=True,
                           text=True, timeout=30, stdin=subprocess.DEVNULL)
    if probe.returncode != 0:
        return f"no network namespace with nftables here: {probe.stderr.strip()}"
    return None


@pytest.fixture(scope="module")
def namespace():
    problem = namespace_problem()
    if problem:
        pytest.skip(problem)


# What runs inside the namespace: lo with the subnet's address where the
# server needs one, the sysctls, the rules, the server, and the checker once
# the server's socket is bound. The server ends with the script.
NAMESPACE_SCRIPT = """\
set -eu
PATH={path}
ip link set lo up
{addresses}
# The checker's socket takes the port that the kernel hands out: here 68,
# the client port that the server answers. The range is refused while 68 is
# below the unprivileged start, hence this order.
sysctl -qw net.ipv4.ip_unprivileged_port_start=0
sysctl -qw net.ipv4.ip_local_port_range="68 68"
nft -f {rules}
env {server_env} {server} >{log} 2>&1 </dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
# Once the socket is bound, what the checker sends waits there for the server.
tries=0
until ss -Hlun "sport = :{port}" | grep -q .; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "the server ended before it listened on port {port}" >&2
        exit 3
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        echo "the server did not listen on port {port} within 10 s" >&2
        exit 3
    fi
    sleep 0.05
done
status=0
env {checker_env} {checker} || status=$?
exit "$status"
"""


def kea(scratch):
    """Kea in a minimal configuration: UDP sockets on lo, one subnet with a
    pool, leases in memory only, no options. Kea picks a subnet by the
    request's source address, so the checker's requests are given one of the
    subnet's by a source NAT; it answers to that source, which the NAT turns
    back into the checker's 127.0.0.1 port 68."""
    config = {"Dhcp4": {
        "interfaces-config": {"interfaces": ["lo"], "dhcp-socket-type": "udp"},
        "lease-database": {"type": "memfile", "persist": False},
        "subnet4": [{"id": 1, "subnet": "192.0.2.0/24", "interface": "lo",
                     "pools": [{"pool": "192.0.2.100 - 192.0.2.199"}]}],
    }}
    config_file = scratch / "kea-dhcp4.json"
    config_file.write_text(json.dumps(config, indent=2) + "\n")
    return {
        "server": [found("kea-dhcp4"), "-c", str(config_file), "-p", str(PORT), "-P", "68"],
        # Its PID file in the scratch folder, no logger lock file, and
        # replies to the request's source address, not the address offered.
        "server_env": {"KEA_PIDFILE_DIR": str(scratch), "KEA_LOCKFILE_DIR": "none",
                       "KEA_TEST_SEND_RESPONSES_TO_SOURCE": "1"},
        "addresses": [],
        "rules": f"""\
table ip calibration {{
    chain postrouting {{
        type nat hook postrouting priority 100; policy accept;
        ip daddr 127.0.0.1 udp sport 68 udp dport {PORT} snat to {SUBNET_ADDRESS}
    }}
}}
""",
    }


def dnsmasq(scratch):
    """dnsmasq as a DHCP server alone on lo, which holds an address of its
    range's subnet; it answers a client without an address at the address
    offered, or by broadcast, and one rule readdresses every reply to the
    checker at 127.0.0.1."""
    return {
        "server": [found("dnsmasq"), "--keep-in-foreground", "--conf-file=/dev/null", "--log-facility=-",
                   f"--pid-file={scratch / 'dnsmasq.pid'}", f"--dhcp-leasefile={scratch / 'dnsmasq.leases'}",
                   "--port=0", "--interface=lo", f"--dhcp-alternate-port={PORT},68",
                   "--dhcp-range=192.0.2.100,192.0.2.199,255.255.255.0,1h"],
        "server_env": {},
        "addresses": [f"{SUBNET_ADDRESS}/24"],
        "rules": f"""\
table ip calibration {{
    chain output {{
        type nat hook output priority -100; policy accept;
        udp sport {PORT} udp dport 68 dnat to 127.0.0.1
    }}
}}
""",
    }


SERVERS = {"kea-dhcp4": kea, "dnsmasq": dnsmasq}


def words(values):
    """The values as words of a shell command line."""
    return " ".join(shlex.quote(value) for value in values)


def grade(name, scratch):
    """Runs the checker against the server `name` in a namespace of its own;
    gives (checker's exit status, its standard output, its standard error,
    the server's log)."""
    if found(name) is None:
        pytest.skip(f"{name} is not installed")
    setup = SERVERS[name](scratch)
    rules = scratch / "rules.nft"
    rules.write_text(setup["rules"])
    log = scratch / f"{name}.log"
    script = scratch / "namespace.sh"
    script.write_text(NAMESPACE_SCRIPT.format(
        path=shlex.quote(SERVER_PATH),
        addresses="\n".join(f"ip address add {address} dev lo" for address in setup["addresses"]),
        rules=shlex.quote(str(rules)),
        server_env=words(f"{key}={value}" for key, value in setup["server_env"].items()),
        server=words(setup["server"]),
        log=shlex.quote(str(log)),
        port=PORT,
        checker_env=words([f"LD_PRELOAD={FAKE_GETLOGIN}", f"FAKE_LOGIN={LOGIN}"]),
        checker=words([CHECKER, *EXTRA_ARGS])))
    environment = dict(os.environ)
    environment.pop("LOGNAME", None)
    # A session of its own, so that whatever is left of it when the test
    # ends, the server above all, is killed with it.
    run = subprocess.Popen([found("unshare"), "-n", "sh", str(script)], cwd=scratch, env=environment,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           start_new_session=True)
    try:
        stdout, stderr = run.communicate(timeout=120)
    finally:
        try:
            os.killpg(run.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        run.wait()
    server_log = log.read_text() if log.exists() else ""
    assert run.returncode in (0, 1), \
        f"status {run.returncode}\nstderr:\n{stderr}\nstdout:\n{stdout}\n{name}'s log:\n{server_log}"
    return run.returncode, stdout, stderr, server_log


def lines_of(stdout, result):
    return [line for line in stdout.splitlines() if line.startswith(result + "  ")]


def counts_of(stdout):
    """(rules, passed, failed, warned, not judged) of the count line, once
    the first line is the RFC run's."""
    assert stdout.splitlines()[0] == HEADING, stdout
    counts = COUNT.findall(stdout)
    assert len(counts) == 1, stdout
    assert int(counts[0][0]) == RFC_RULE_COUNT, stdout
    return tuple(map(int, counts[0]))


def test_kea_passes_every_rule(namespace, tmp_path):
    status, stdout, stderr, log = grade("kea-dhcp4", tmp_path)
    shown = f"{stdout}\nstderr:\n{stderr}\nkea-dhcp4's log:\n{log}"
    assert lines_of(stdout, "FAIL") == [], shown
    assert lines_of(stdout, "WARN") == [], shown
    total, passed, failed, warned, not_judged = counts_of(stdout)
    assert (passed, failed, warned, not_judged) == (total, 0, 0, 0), shown
    assert status == 0, shown


def test_dnsmasq_passes_every_must_and_warns_only_on_secs(namespace, tmp_path):
    status, stdout, stderr, log = grade("dnsmasq", tmp_path)
    shown = f"{stdout}\nstderr:\n{stderr}\ndnsmasq's log:\n{log}"
    assert lines_of(stdout, "FAIL") == [], shown
    # dnsmasq copies the request's secs into its replies, where RFC 2131
    # table 3 gives 0 but no client reads it.
    warnings = lines_of(stdout, "WARN")
    assert warnings, shown
    assert [line for line in warnings if not SECS_WARNING.fullmatch(line)] == [], shown
    total, passed, failed, warned, not_judged = counts_of(stdout)
    assert (passed, failed, warned, not_judged) == (total - len(warnings), 0, len(warnings), 0), shown
    assert status == 0, shown
