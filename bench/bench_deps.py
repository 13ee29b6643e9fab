"""What the benchmarks need, installed before they import any of it: the Debian packages of
scripts/install-deps.sh's `linux`, `test` and `bench` groups (idempotent; apt-get runs only when
something is missing). Every benchmark calls install() before its other imports."""

import os
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def install():
    result = subprocess.run([os.path.join(ROOT, "scripts", "install-deps.sh"), "linux", "test", "bench"],
                            stdout=sys.stderr)
    if result.returncode != 0:
        sys.exit("bench: installing the benchmarks' packages failed (scripts/install-deps.sh)")
