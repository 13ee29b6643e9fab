"""Waiting for a condition in the tests, with a deadline: shared by the end-to-end harness and the
suites on the real desktops (which may not read the harness's environment before their namespaces)."""

import time


def wait_until(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)
