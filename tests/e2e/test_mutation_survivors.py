"""A case that the mutation sample found untried, end to end: dns-check
warns where MAPPINGS is another file than the command folder's mappings.bin
even where the two have the same inode number, on two file systems. Two
fresh tmpfs mounts in a mount namespace of the test's own give their first
files the same inode number."""
import os
import shutil
import subprocess

import pytest

from conftest import QUORIN, quorin_env, take_logins

DNS_CHECK = os.environ.get("DNS_CHECK", "")
((LOGIN, PORT),) = take_logins(1)

# In a private mount namespace: a tmpfs on each folder, the records copied
# into each as its first file, their device and inode numbers printed, then
# dns-check run in the first with the second's file as MAPPINGS.
IN_NAMESPACE = """\
set -e
mount -t tmpfs none "$1"
mount -t tmpfs none "$2"
cp "$3" "$1/mappings.bin"
cp "$3" "$2/mappings.bin"
stat -c '%d %i' "$1/mappings.bin" "$2/mappings.bin" >&2
cd "$1"
shift 3
exec "$@"
"""


def test_same_inode_on_another_file_system_is_another_file(sample_dir, tmp_path):
    if shutil.which("unshare") is None:
        pytest.skip("no unshare")
    here, there = tmp_path / "here", tmp_path / "there"
    here.mkdir()
    there.mkdir()
    result = subprocess.run(
        ["unshare", "-m", "sh", "-c", IN_NAMESPACE, "sh", str(here), str(there), str(sample_dir / "mappings.bin"),
         DNS_CHECK, "-n", "1", str(there / "mappings.bin"), "--", QUORIN, "-s", "5"],
        env=quorin_env(LOGIN), capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
    lines = result.stderr.splitlines()
    if len(lines) < 2 or "mount" in result.stderr.split("\n", 1)[0]:
        pytest.skip(f"no tmpfs mounts in a mount namespace here: {result.stderr.strip()}")
    (device_a, inode_a), (device_b, inode_b) = (line.split() for line in lines[:2])
    if inode_a != inode_b or device_a == device_b:
        pytest.skip("the two files did not get one inode number on two devices")
    assert lines[2:] == [f"WARNING: grading against {there / 'mappings.bin'}, but the command runs in this "
                         "folder, where quorin would load mappings.bin, another file"]
    assert result.returncode == 0, result.stdout
