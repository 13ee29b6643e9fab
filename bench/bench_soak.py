#!/usr/bin/env python3
"""A long session: 10,000 notification requests and 500 sign-ins (each token brought back by a client,
as the browser would) in one run of the program, in rounds that mix both. After each round the UI
process's memory, threads and file descriptors are read; the first round is the warm-up, and the
curve is judged against the state after it: memory may grow by at most 2 MiB, and threads and file
descriptors must return to their counts.

    /usr/bin/python3 bench/bench_soak.py [--notifications 10000] [--sign-ins 500] [--rounds 20]
                                         [--server-closes] [--engine-floor]

--engine-floor runs the same notification requests against the engine alone (bench_notify's
engine_floor, showing each notification through libnotify in its `decide-policy` handler; no
sign-ins): the growth that belongs to WebKitGTK, GTK and libnotify rather than to us.

Memory is read from /proc/<pid>/smaps_rollup: RSS, and the anonymous (heap and stack) part of it,
which is where a leak of ours would show; the engine's mapped files come and go with the page
cache. Each figure is read after a short pause in which nothing is asked of the program.
"""

import argparse
import os
import socket
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_deps  # noqa: E402

bench_deps.install()
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import bench_notify  # noqa: E402
import harness  # noqa: E402
import quiet_bus  # noqa: E402

LIMIT_KIB = 2 * 1024


def memory_kib(pid):
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                values[parts[0][:-1]] = int(parts[1])
    return {"rss": values.get("Rss", 0), "anonymous": values.get("Anonymous", 0)}


def mappings_kib(pid):
    """Resident KiB by mapping: a file's path, or [heap], [stack], [anonymous] (malloc arenas, thread
    stacks and the like)."""
    sizes, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
                name = fields[5] if len(fields) > 5 else "[anonymous]"
                name = "[stack]" if name.startswith("[stack") else name
            elif fields[0] == "Rss:":
                sizes[name] = sizes.get(name, 0) + int(fields[1])
    return sizes


def descriptors(pid):
    """What each open file descriptor refers to (socket:[inode], anon_inode:[eventfd], a path)."""
    found = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            found[int(fd)] = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            pass
    return found


def state(pid):
    open_files = descriptors(pid)
    return {**memory_kib(pid), "threads": harness.thread_count(pid), "fds": len(open_files),
            "files": open_files, "mappings": mappings_kib(pid)}


class Arrivals:
    """Counts the Notify calls the mock server has seen (asking for the whole list each time would
    make the benchmark slower than the program)."""

    def __init__(self, server, closes):
        self.server = server
        # A server that closes each notification at once stands for one whose notifications expire
        # (most do, after their timeout); python-dbusmock's own never closes one.
        close = ("\nself.EmitSignal('', 'NotificationClosed', 'uu', [dbus.UInt32(ret), dbus.UInt32(1)])"
                 if closes else "")
        server.mock.AddMethod(server.NAME, "Notify", "susssasa{sv}i", "u",
                              "self.__dict__.setdefault('titles', []).append(args[3])\nret = len(self.titles)" + close)
        server.mock.AddMethod(server.NAME, "CountTitles", "", "u", "ret = len(self.__dict__.get('titles', []))")
        server.mock.AddMethod(server.NAME, "Titles", "", "as", "ret = self.__dict__.get('titles', [])")
        self.proxy = server.connection.get_object(server.NAME, server.PATH)

    def count(self):
        return int(self.proxy.CountTitles(dbus_interface=self.server.NAME))

    def titles(self):
        return [str(t) for t in self.proxy.Titles(dbus_interface=self.server.NAME)]


def notifications(service, arrivals, first, count):
    """The page asks for `count` notifications back to back; returns once all have arrived."""
    expected = arrivals.count() + count
    script = ("(function fire(i) { if (i >= %d) return; location.href = '/__app_notify?t=s' + i + '&b=soak'; "
              "setTimeout(function () { fire(i + 1); }, 0); })(%d); 'started'" % (first + count, first))
    service.command(eval=script)
    harness.wait_until(lambda: arrivals.count() >= expected, timeout=120, interval=0.2,
                       what=f"notifications up to s{first + count - 1}")


def sign_in(service, pid, number):
    """One sign-in: the page asks, the program listens and opens the browser, a client brings the token
    back as the browser would, and the page receives it."""
    before = harness.listening_ports(pid)
    after = service.last_seq()
    service.command(navigate=harness.ORIGIN + "/__app_google")
    port = harness.wait_until(lambda: harness.listening_ports(pid) - before, interval=0.01,
                              what="a sign-in listener").pop()
    token = f"soak-{number}"
    with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
        conn.sendall(f"GET /?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nSec-Fetch-Mode: navigate\r\n"
                     "Sec-Fetch-Dest: document\r\n\r\n".encode())
        while conn.recv(65536):
            pass
    service.wait_for_event("token", lambda e: e["token"] == token, after=after, timeout=30)


def settled_state(pid, pause):
    time.sleep(pause)
    return state(pid)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--notifications", type=int, default=10000)
    parser.add_argument("--sign-ins", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=20, help="the first one is the warm-up")
    parser.add_argument("--pause", type=float, default=2.0, help="seconds of quiet before each reading")
    parser.add_argument("--server-closes", action="store_true",
                        help="the notification server closes each notification at once (else never)")
    parser.add_argument("--engine-floor", action="store_true", help="the engine alone instead of the program")
    args = parser.parse_args()
    if args.engine_floor:
        args.sign_ins = 0
    per_round_notifications = args.notifications // args.rounds
    per_round_sign_ins = args.sign_ins // args.rounds

    load_before = os.getloadavg()
    curve, opened, stops = [], 0, []
    try:
        xserver = harness.Xserver()
        stops.append(xserver.stop)
        bus = quiet_bus.QuietSessionBus()
        stops.append(bus.stop)
        server = harness.NotificationServer(bus)
        stops.append(server.stop)
        arrivals = Arrivals(server, args.server_closes)
        browser = harness.DefaultBrowser("stub")  # records the sign-in URL, like a browser that opened it
        stops.append(browser.cleanup)
        service = harness.StandInService()
        stops.append(service.stop)
        env = {**browser.env(), "DBUS_SESSION_BUS_ADDRESS": bus.address, "WEBKIT_DISABLE_COMPOSITING_MODE": "0"}
        if args.engine_floor:
            floor_dir = bench_notify.tempfile.mkdtemp(prefix="dovrenna-bench-floor-")
            stops.append(lambda: bench_notify.shutil.rmtree(floor_dir, ignore_errors=True))
            floor = bench_notify.Floor(xserver, env, bench_notify.build_floor(floor_dir), "notify", "auto")
            program = floor.program
            stops.append(floor.kill)
        else:
            program = harness.Program(xserver, extra_env=env)
            stops.append(program.kill)
        service.wait_for_event("load")
        pid = program.process.pid
        curve.append(("start", settled_state(pid, args.pause)))
        started = time.monotonic()
        sent_notifications = sent_sign_ins = 0
        for round_number in range(1, args.rounds + 1):
            for i in range(per_round_sign_ins):
                sign_in(service, pid, sent_sign_ins)
                sent_sign_ins += 1
                if i == per_round_sign_ins // 2:
                    notifications(service, arrivals, sent_notifications, per_round_notifications)
                    sent_notifications += per_round_notifications
            if per_round_sign_ins == 0:
                notifications(service, arrivals, sent_notifications, per_round_notifications)
                sent_notifications += per_round_notifications
            reading = settled_state(pid, args.pause)
            curve.append((f"round {round_number}", reading))
            print(f"round {round_number:3d}: {sent_notifications:6d} notifications, {sent_sign_ins:4d} sign-ins, "
                  f"RSS {reading['rss'] / 1024:7.1f} MiB, anonymous {reading['anonymous'] / 1024:7.1f} MiB, "
                  f"threads {reading['threads']:3d}, fds {reading['fds']:3d}  "
                  f"({time.monotonic() - started:5.0f} s)", flush=True)
        final = settled_state(pid, 10.0)
        curve.append(("after 10 s idle", final))
        titles = set(arrivals.titles())
        missing = [i for i in range(sent_notifications) if f"s{i}" not in titles]
        if program.process.poll() is not None:
            raise AssertionError("the program ended during the soak")
        opened = len(browser.opened())
    finally:
        for stop in reversed(stops):
            stop()

    warm = curve[1][1]
    middle = curve[1 + args.rounds // 2][1]
    end = curve[-1][1]
    print()
    print(f"{sent_notifications} notifications ({len(missing)} missing), {sent_sign_ins} sign-ins, "
          f"{opened} sign-in pages opened")
    print(f"{'':18s} {'RSS MiB':>9s} {'anon MiB':>9s} {'threads':>8s} {'fds':>5s}")
    for label, reading in [("start (page shown)", curve[0][1]), ("after warm-up", warm),
                           (f"middle ({curve[1 + args.rounds // 2][0]})", middle), ("end", curve[-2][1]),
                           ("after 10 s idle", end)]:
        print(f"{label:18s} {reading['rss'] / 1024:9.1f} {reading['anonymous'] / 1024:9.1f} "
              f"{reading['threads']:8d} {reading['fds']:5d}")
    growth_rss = end["rss"] - warm["rss"]
    growth_anonymous = end["anonymous"] - warm["anonymous"]
    verdicts = [
        (growth_rss <= LIMIT_KIB, f"RSS growth after warm-up {growth_rss / 1024:+.1f} MiB (at most +2)"),
        (growth_anonymous <= LIMIT_KIB, f"anonymous growth after warm-up {growth_anonymous / 1024:+.1f} MiB "
                                        "(at most +2)"),
        (end["threads"] <= warm["threads"], f"threads {warm['threads']} -> {end['threads']}"),
        (end["fds"] <= warm["fds"], f"file descriptors {warm['fds']} -> {end['fds']}" + "".join(
            f"; new {fd}: {target}" for fd, target in sorted(end["files"].items())
            if warm["files"].get(fd) != target)),
        (not missing, f"notifications missing: {len(missing)}"),
    ]
    grown = sorted(((end["mappings"].get(name, 0) - warm["mappings"].get(name, 0), name)
                    for name in set(end["mappings"]) | set(warm["mappings"])), reverse=True)
    print("largest growth after warm-up by mapping: " +
          ", ".join(f"{os.path.basename(name) or name} {kib / 1024:+.2f} MiB" for kib, name in grown[:5] if kib > 0))
    for ok, text in verdicts:
        print(("PASS " if ok else "FAIL ") + text)
    print(f"load average (1 min) before {load_before[0]:.2f}, after {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores")
    return 0 if all(ok for ok, _ in verdicts) else 1


if __name__ == "__main__":
    sys.exit(main())
