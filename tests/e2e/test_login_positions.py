"""How tests/support/login_list.py hands positions of the login list out to
the test files: the first free ones, each to one file at a time, never the
two that are asked for by number; and the wait of a file that asks for a
position by number while another holds it. Each case runs the helper in
processes of its own, with a lock folder of its own, so that the suite's
own locks are not touched."""
import os
import pathlib
import subprocess
import sys
import textwrap
import time

import pytest

SUPPORT = pathlib.Path(__file__).resolve().parent.parent / "support"
NAMES = [f"n{i}" for i in range(8)]


def helper(lock_dir, body):
    """A Python process that runs `body` with the helper imported as h and
    NAMES the list above; its standard output is read line by line."""
    code = f"import sys; sys.path.insert(0, {str(SUPPORT)!r}); import login_list as h\nNAMES = {NAMES!r}\n"
    return subprocess.Popen([sys.executable, "-c", code + textwrap.dedent(body)], text=True,
                            env=dict(os.environ, PORT_LOCK_DIR=str(lock_dir)), stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def said(process):
    line = process.stdout.readline()
    assert line, process.stderr.read()
    return eval(line)


# (what each of two files asks for at once: count and name filter, the
# positions each gets: None where the list has too few that fit, "busy" where
# enough are, but held). Positions 0 and 1 are never handed out.
SHARES = [
    pytest.param((3, None), (3, None), [2, 3, 4], [5, 6, 7], id="first-free-to-each"),
    pytest.param((2, "lambda n: n in ('n1', 'n6')"), (2, None), None, [2, 3], id="reserved-never-fit"),
    pytest.param((4, None), (3, None), [2, 3, 4, 5], "busy", id="held-by-the-first"),
    pytest.param((7, None), (1, None), None, [2], id="list-too-short-for-the-first"),
]


@pytest.mark.parametrize("first,second,first_gets,second_gets", SHARES)
def test_two_files_never_share_a_position(tmp_path, first, second, first_gets, second_gets):
    body = """
        fits = {fits}
        try:
            print(h.take_positions(NAMES, {count}, fits, wait=1), flush=True)
        except h.PositionsBusy:
            print(repr("busy"), flush=True)
        sys.stdin.readline()
    """
    one = helper(tmp_path, body.format(count=first[0], fits=first[1]))
    try:
        assert said(one) == first_gets
        two = helper(tmp_path, body.format(count=second[0], fits=second[1]))
        try:
            # The first still holds its positions: the second gets others.
            assert said(two) == second_gets
        finally:
            two.communicate("\n", timeout=10)
    finally:
        one.communicate("\n", timeout=10)


def test_a_position_asked_for_by_number_waits_for_its_holder(tmp_path):
    holder = helper(tmp_path, """
        with h.hold_position(h.SHARED_POSITION) as port:
            print(port, flush=True)
            sys.stdin.readline()
    """)
    try:
        assert said(holder) == 4001
        waiter = helper(tmp_path, """
            import time
            started = time.monotonic()
            try:
                with h.hold_position(h.SHARED_POSITION, wait=1):
                    print("held", flush=True)
            except h.PositionsBusy:
                print(repr("busy"), flush=True)
            with h.hold_position(h.SHARED_POSITION, wait=30) as port:
                print(port, flush=True)
        """)
        assert said(waiter) == "busy"
        time.sleep(0.5)
        holder.stdin.write("\n")
        holder.stdin.flush()
        # Once the holder lets go, the waiter gets the position.
        assert said(waiter) == 4001
        assert waiter.wait(10) == 0
    finally:
        holder.communicate("\n" if holder.poll() is None else None, timeout=10)


def test_a_file_asking_by_number_for_its_own_position_gets_it(tmp_path):
    # A file that took positions and asks for one of them by number (the
    # last position of a short list, say) must not wait for itself.
    process = helper(tmp_path, """
        taken = h.take_positions(NAMES, 2, wait=1)
        with h.hold_position(taken[1], wait=1) as port:
            print(port, flush=True)
    """)
    assert said(process) == 4003
    assert process.wait(10) == 0
