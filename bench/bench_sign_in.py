#!/usr/bin/env python3
"""Sign-in latency: the token request on the loopback port -> the page function ran (the stand-in
page records the time), median over sequential sign-ins. Then the same sign-in with headless
Chromium as the default browser: the time from the sign-in page to the page function, which shows
whether the browser's speculative connections ever hold the real request behind the receive limit.

    /usr/bin/python3 bench/bench_sign_in.py [--sign-ins 50] [--browser-runs 10]
"""

import argparse
import os
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_deps  # noqa: E402

bench_deps.install()
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402


def start_sign_in(service, pid):
    before = harness.listening_ports(pid)
    after = service.last_seq()
    command = service.command(navigate=harness.ORIGIN + "/__app_google")
    service.wait_for_event("navigating", lambda e: e["id"] == command, after=after)
    return harness.wait_until(lambda: harness.listening_ports(pid) - before, what="a listener").pop()


def run(kind, service_args, body):
    xserver = harness.Xserver()
    browser = harness.DefaultBrowser(kind)
    service = harness.StandInService(*service_args)
    program = harness.Program(xserver, extra_env={**browser.env(), "WEBKIT_DISABLE_COMPOSITING_MODE": "0"})
    try:
        service.wait_for_event("load")
        return body(service, program.process.pid)
    finally:
        program.kill()
        service.stop()
        browser.cleanup()
        xserver.stop()


def by_hand(count):
    def body(service, pid):
        latencies = []
        for i in range(count):
            port = start_sign_in(service, pid)
            after = service.last_seq()
            with socket.create_connection(("127.0.0.1", port)) as conn:
                sent = time.time() * 1000.0
                # As the browser's top-level return: the port takes a token from nothing else.
                conn.sendall(f"GET /?token=t{i} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nSec-Fetch-Mode: navigate\r\n"
                             "Sec-Fetch-Dest: document\r\n\r\n".encode())
                conn.recv(4096)
            token = service.wait_for_event("token", lambda e: e["token"] == f"t{i}", after=after)
            latencies.append(token["t"] - sent)
        return latencies
    return run("none", (), body)


def with_chromium(count):
    def body(service, pid):
        durations = []
        for i in range(count):
            after = service.last_seq()
            start_sign_in(service, pid)
            login = service.wait_for_event("login-page", after=after, timeout=60)
            token = service.wait_for_event("token", after=after, timeout=60)
            durations.append(token["t"] - login["server_t"])
        return durations
    return run("chromium", ("--auto-login",), body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sign-ins", type=int, default=50)
    parser.add_argument("--browser-runs", type=int, default=10)
    args = parser.parse_args()
    latencies = by_hand(args.sign_ins)
    print(f"token request -> page function over {len(latencies)} sign-ins: median {statistics.median(latencies):.2f} ms, "
          f"max {max(latencies):.2f} ms")
    if args.browser_runs:
        durations = with_chromium(args.browser_runs)
        print(f"Chromium: sign-in page served -> page function over {len(durations)} runs: median "
              f"{statistics.median(durations):.1f} ms, max {max(durations):.1f} ms "
              f"(runs: {', '.join(f'{d:.0f}' for d in durations)})")


if __name__ == "__main__":
    main()
