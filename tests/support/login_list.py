"""What the Python tests share about the login list: reading a list the
programs were built with, and a lock that gives one port to one test file at
a time (the README walkthrough and the package test share position 38, the
demo's test and the port rule's share position 0)."""
import contextlib
import fcntl
import pathlib


def read_login_names(path):
    """The names of a login list in port order: '#' begins a comment, blank
    lines are skipped."""
    names = []
    for line in pathlib.Path(path).read_text().splitlines():
        name = line.split("#", 1)[0].strip()
        if name:
            names.append(name)
    return names


@contextlib.contextmanager
def port_lock(port):
    """The port to the caller alone, against other test files that serve on
    it too."""
    with open(f"/tmp/protocol-simulators-port-{port}.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield
