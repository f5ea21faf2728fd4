"""What the Python tests share about the login list: reading a list the
programs were built with, and handing its positions out to the test files
that serve on their ports.

A position is held through a lock file of its port, flock'd for as long as
the holder serves there, so that two test files never serve on one port at
once. The lock files live in the folder that PORT_LOCK_DIR names: the build
tree's own folder when its tests run in a network namespace of their own
(tools/test.sh sets it then), otherwise /tmp, shared by every tree and
checkout that may serve on this machine's loopback.

Most files take the first free positions (take_positions): a non-blocking
try on each in turn, held until the file's process ends. Two positions are
asked for by number instead (hold_position) and never handed out:
LENT_POSITION, the first name, which tools/demo.sh lends where there is no
login, and SHARED_POSITION, on which the README walkthrough and the package
test run the programs."""
import contextlib
import fcntl
import os
import pathlib
import time

FIRST_PORT = 4000
LENT_POSITION = 0
SHARED_POSITION = 1
RESERVED_POSITIONS = (LENT_POSITION, SHARED_POSITION)
# How long a file waits for positions that other test files hold.
WAIT_SECONDS = 240

# The open lock files of the ports this process took, by port, kept until
# it ends.
_taken = {}


def read_login_names(path):
    """The names of a login list in port order: '#' begins a comment, blank
    lines are skipped."""
    names = []
    for line in pathlib.Path(path).read_text().splitlines():
        name = line.split("#", 1)[0].strip()
        if name:
            names.append(name)
    return names


def lock_dir():
    folder = pathlib.Path(os.environ.get("PORT_LOCK_DIR") or "/tmp")
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def _open_lock(port):
    """The lock file of a port, opened for reading: flock needs no more, and
    a file that another user made in /tmp opens too."""
    path = lock_dir() / f"protocol-simulators-port-{port}.lock"
    try:
        return os.open(path, os.O_RDONLY)
    except FileNotFoundError:
        return os.open(path, os.O_RDONLY | os.O_CREAT, 0o666)


def _try_lock(port):
    """The open lock file of the port, flock'd; None while another holds it."""
    fd = _open_lock(port)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(fd)
        return None
    return fd


class PositionsBusy(Exception):
    """The positions asked for stayed held by other test files."""


def take_positions(names, count, fits=None, wait=WAIT_SECONDS):
    """The first `count` free positions of `names` (whose name `fits`, where
    given), the reserved ones left out, each held until the process ends.
    None where the list has fewer such positions; PositionsBusy where they
    stay held by others for `wait` seconds. Nothing is held while waiting,
    so files waiting for each other's positions never hold each other up."""
    candidates = [p for p, name in enumerate(names)
                  if p not in RESERVED_POSITIONS and (fits is None or fits(name))]
    if len(candidates) < count:
        return None
    deadline = time.monotonic() + wait
    while True:
        held = []
        for position in candidates:
            fd = _try_lock(FIRST_PORT + position)
            if fd is not None:
                held.append((position, fd))
                if len(held) == count:
                    _taken.update((FIRST_PORT + position, fd) for position, fd in held)
                    return [position for position, _ in held]
        for _, fd in held:
            os.close(fd)
        if time.monotonic() >= deadline:
            raise PositionsBusy(f"{count} free positions of the login list asked for, {len(held)} found "
                                f"free for {wait} s (lock files in {lock_dir()})")
        time.sleep(0.2)


@contextlib.contextmanager
def hold_position(position, wait=WAIT_SECONDS):
    """The port of `position` to the caller alone while the block runs,
    against every other test file that serves on it; waits for a holder to
    let go, up to `wait` seconds."""
    port = FIRST_PORT + position
    if port in _taken:  # one of this file's own
        yield port
        return
    deadline = time.monotonic() + wait
    while (fd := _try_lock(port)) is None:
        if time.monotonic() >= deadline:
            raise PositionsBusy(f"position {position} (port {port}) stayed held by another test file for {wait} s "
                                f"(lock file in {lock_dir()})")
        time.sleep(0.1)
    try:
        yield port
    finally:
        os.close(fd)
