#!/usr/bin/env python3
"""Whole-session figures on this machine: crivana-signal, crivana-baby (test source), crivana-watch.

Run inside the network namespace of tests/support/in_netns.sh (scripts/bench session does that).
Prints: pairing to first decoded frame, cry onset to the parent's alert, media back after outages
of the baby station of 15 s and 50 s, a fresh baby station's first offer, and the CPU of the baby
station with two and four parents and of one parent.
"""
import json
import os
import queue
import statistics
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
work = tempfile.mkdtemp(prefix="crivana-bench-")
os.chmod(work, 0o777)
port = 20000 + os.getpid() % 20000
token = os.path.join(work, "token")
with open(token, "w") as f:
    f.write("benchtoken0001\n")
config = os.path.join(work, "station.conf")
with open(config, "w") as f:
    f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken=benchtoken0001\n[ice]\nstun_urls=\n")
os.chmod(config, 0o644)
home = os.path.join(work, "home")
os.makedirs(home)
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))


class Program:
    """A station whose JSON lines are timestamped as they arrive."""

    def __init__(self, args, environment=env):
        self.events = queue.Queue()
        self.seen = []
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment,
                                        text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            try:
                self.events.put((time.monotonic(), json.loads(line)))
            except ValueError:
                pass

    def wait_for(self, predicate, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                stamp, event = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            self.seen.append((stamp, event))
            if predicate(event):
                return stamp, event
        return None, None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(2)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def baby(*extra, as_user=None):
    args = [f"{build}/bin/crivana-baby", "--headless", "--test-source", "--config", config, *extra]
    if as_user:
        baby_home = os.path.join(work, "babyhome")
        os.makedirs(baby_home, exist_ok=True)
        os.chown(baby_home, as_user, as_user)
        args = ["setpriv", "--reuid", str(as_user), "--regid", str(as_user), "--clear-groups", *args]
        return Program(args, dict(env, HOME=baby_home, XDG_CONFIG_HOME=os.path.join(baby_home, ".config")))
    return Program(args)


def watch(pin, *extra, home=None):
    environment = env
    if home:
        os.makedirs(home, exist_ok=True)
        environment = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    return Program([f"{build}/bin/crivana-watch", "--pin", pin, "--config", config, *extra], environment)


def pct(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


server = subprocess.Popen([f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{port}", "--token-file", token,
                           "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.5)
try:
    # 1. Pairing to the first decoded frame (a new parent process each time, so its first
    #    connection pays for its DTLS certificate as a real one does): a parent the baby station
    #    remembers (it paired once before the runs), and a new parent each time, inside the pairing
    #    window, which also exchanges the pairing code first.
    station = baby("--pin", "100001")
    station.wait_for(lambda e: e.get("event") == "pin")
    once = watch("100001", "--duration", "3")
    once.wait_for(lambda e: e.get("event") in ("firstFrame", "error"))
    once.process.wait(20)
    figures = {"remembered": [], "new": []}
    for run in range(runs):
        for kind in figures:
            home = os.path.join(work, f"newparent{run}") if kind == "new" else None
            parent = watch("100001", "--duration", "3", home=home)
            _, event = parent.wait_for(lambda e: e.get("event") in ("firstFrame", "error"))
            if event and event.get("event") == "firstFrame":
                figures[kind].append(event["ms"])
            parent.process.wait(20)
            time.sleep(0.3)
    station.stop()
    for kind, first_frames in figures.items():
        if first_frames:
            print(f"pairing to first decoded frame, {kind} parent: median {statistics.median(first_frames):.0f} ms, "
                  f"p95 {pct(first_frames, 95):.0f} ms, max {max(first_frames):.0f} ms over {len(first_frames)} "
                  "pairings (goal: median < 1000 ms)")

    # 1b. A fresh baby station, a parent 2 s after it: from the baby station's hearing the parent's
    #     "ready" to the parent's having its offer.
    offers = []
    for run in range(max(runs, 5)):
        station = baby("--pin", "100005")
        station.wait_for(lambda e: e.get("event") == "pin")
        time.sleep(2)
        parent = watch("100005", "--duration", "2")
        heard, _ = station.wait_for(lambda e: e.get("event") == "status" and e.get("status") == "negotiating", 10)
        offered, _ = parent.wait_for(lambda e: e.get("event") == "status" and e.get("status") == "negotiating", 10)
        if heard and offered:
            offers.append((offered - heard) * 1000)
        parent.process.wait(20)
        station.stop()
    if offers:
        print(f"fresh baby station, \"ready\" to its offer at the parent: median {statistics.median(offers):.0f} ms, "
              f"max {max(offers):.0f} ms over {len(offers)} stations (goal: median < 150 ms)")

    # 2. Cry onset at the baby station to the parent's alert.
    # The station cries twice, 4 s of quiet between: the second cry must alert as fast as the first.
    delays, seconds = [], []
    for run in range(runs):
        station = baby("--pin", "100002", "--cry-after", "4", "--cry-for", "4", "--cry-again-after", "4")
        station.wait_for(lambda e: e.get("event") == "pin")
        parent = watch("100002", "--duration", "30")
        parent.wait_for(lambda e: e.get("event") == "firstFrame")
        onset, _ = station.wait_for(lambda e: e.get("event") == "scriptedCry", 15)
        alert, _ = parent.wait_for(lambda e: e.get("event") == "cryAlert" and e.get("active") is True, 10)
        if onset and alert:
            delays.append((alert - onset) * 1000)
        parent.wait_for(lambda e: e.get("event") == "cryAlert" and e.get("active") is False, 10)
        onset, _ = station.wait_for(lambda e: e.get("event") == "scriptedCry", 15)
        alert, _ = parent.wait_for(lambda e: e.get("event") == "cryAlert" and e.get("active") is True, 10)
        if onset and alert:
            seconds.append((alert - onset) * 1000)
        parent.stop()
        station.stop()
    if delays:
        print(f"cry onset to the parent's alert: median {statistics.median(delays):.0f} ms, "
              f"p95 {pct(delays, 95):.0f} ms over {len(delays)} cries (goal: p95 < 1550 ms; the detector holds 1400 ms)")
    print(f"second cry onset to its alert: " + (f"median {statistics.median(seconds):.0f} ms, "
          f"p95 {pct(seconds, 95):.0f} ms over {len(seconds)} cries" if seconds else "no alert") +
          f" ({len(seconds)} of {runs} second cries alerted)")

    # 3. The baby station loses its network, five times for 15 s and five times for 50 s (long
    #    enough for the server to drop it); time from the link's return to media again.
    if os.geteuid() == 0:
        outages = int(os.environ.get("BENCH_OUTAGES", "5"))
        station = baby("--pin", "100003", as_user=4242)
        station.wait_for(lambda e: e.get("event") == "pin")
        parent = watch("100003", "--duration", str(outages * 95 + 30), "--frames-every", "100")
        parent.wait_for(lambda e: e.get("event") == "firstFrame")
        back = {15: [], 50: []}
        for seconds in [15] * outages + [50] * outages:
            time.sleep(3)
            subprocess.run(["ip", "rule", "add", "pref", "10", "uidrange", "4242-4242", "prohibit"], check=True)
            time.sleep(seconds)
            subprocess.run(["ip", "rule", "del", "pref", "10", "uidrange", "4242-4242", "prohibit"], check=True)
            restored = time.monotonic()
            while not parent.events.empty():
                parent.seen.append(parent.events.get())
            flowing, _ = parent.wait_for(lambda e: e.get("event") == "frames" and e.get("perSecond", 0) > 0, 30)
            back[seconds].append((flowing - restored) * 1000 if flowing else float("inf"))
        for seconds, delays in back.items():
            if delays:
                print(f"link restored to media flowing again after a {seconds} s outage: median "
                      f"{statistics.median(delays):.0f} ms, p95 {pct(delays, 95):.0f} ms over {len(delays)} outages "
                      "(goal: p95 < 1000 ms)")
        parent.stop()
        station.stop()

    # 4. CPU: the baby station serving two and four parents at 720p24, and one parent receiving.
    for count, goal in ((2, 25), (4, 45)):
        station = baby("--pin", "100004")
        station.wait_for(lambda e: e.get("event") == "pin")
        parents = [watch("100004", "--duration", "40") for _ in range(count)]
        for parent in parents:
            parent.wait_for(lambda e: e.get("event") == "firstFrame")
        time.sleep(3)
        before = (time.monotonic(), station.cpu_seconds(), parents[0].cpu_seconds())
        time.sleep(15)
        after = (time.monotonic(), station.cpu_seconds(), parents[0].cpu_seconds())
        wall = after[0] - before[0]
        line = (f"CPU, baby station serving {count} parents at 1280x720 24 fps: "
                f"{(after[1] - before[1]) / wall * 100:.0f} % of one core (goal < {goal} %)")
        if count == 2:
            line += f"; one parent receiving: {(after[2] - before[2]) / wall * 100:.0f} % (goal < 20 %)"
        print(line)
        for parent in parents:
            parent.stop()
        station.stop()
finally:
    server.kill()
