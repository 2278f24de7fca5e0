#!/usr/bin/env python3
"""Rebuilds a copy area's canonical state text from a FrozenObjectsStates body (standard input) the way a
client does, and prints the SHA-256 of that text as sha256sum computes it.

Each body line is "<path> <state>"; the state holds no blank, so the line splits at its last blank. The
folder is the path up to its last "/" ("" for none) and the name the rest. Per folder, in byte order, the
object lines "<name>|<state>\n" in byte order of the names are hashed; the canonical text has one line
"<folder> <hex digest>\n" per folder.
"""
import subprocess
import sys


def sha256sum(data: bytes) -> str:
    out = subprocess.run(["sha256sum"], input=data, stdout=subprocess.PIPE, check=True).stdout
    return out.split(b" ")[0].decode()


def main() -> int:
    folders = {}
    for line in sys.stdin.buffer.read().split(b"\n"):
        if not line:
            continue
        path, state = line.rsplit(b" ", 1)
        folder, _, name = path.rpartition(b"/")
        folders.setdefault(folder, []).append((name, state))
    canonical = b""
    for folder in sorted(folders):
        lines = b"".join(name + b"|" + state + b"\n" for name, state in sorted(folders[folder]))
        canonical += folder + b" " + sha256sum(lines).encode() + b"\n"
    print(sha256sum(canonical))
    return 0


if __name__ == "__main__":
    sys.exit(main())
