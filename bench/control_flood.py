#!/usr/bin/env python3
"""The baby station's CPU while an admitted parent floods it with control requests.

Usage: control_flood.py BUILD [CASES]   CASES: comma-separated KIND@RATE (default: below)
Run inside the network namespace of tests/support/in_netns.sh. BENCH_BABY=PATH runs another crivana-baby (an
older build, to compare); BENCH_KEEP=1 keeps the stations' logs and says where.

Each case: crivana-signal, a fresh `crivana-baby --headless --test-source`, a crivana-watch parent and
bench/control_flood (a parent that pairs as crivana-watch does, so it is admitted with its key and
receives pictures). Once both parents have pictures, the baby station's CPU is read for 8 s with
nobody asking anything; then for 8 s with each control of KIND in its other state (asked for once:
recording on, the other camera, the torch on, low quality cost by themselves, whoever asks); then
for 12 s of the flood (RATE requests a second of KIND). Printed: the figures, the flood's cost above
the costlier of the two states, how many requests the baby station carried out (its log), whether
the last request is the state in force, and whether the other parent heard of it.
"""
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1]
DEFAULT_CASES = ("quality@5,quality@15,quality@45,quality@150,torch@45,displayMode@45,switchCamera@45,"
                 "recording@45,mixed@45,mixed@150")
cases = [(kind, float(rate)) for kind, rate in
         (case.split("@") for case in (sys.argv[2] if len(sys.argv) > 2 else DEFAULT_CASES).split(","))]
IDLE_SECONDS, FLOOD_SECONDS, WARM_SECONDS, SETTLE_SECONDS = 8, 12, 4, 3

work = tempfile.mkdtemp(prefix="crivana-flood-")
port = 20000 + os.getpid() % 20000
token = os.path.join(work, "token")
with open(token, "w") as f:
    f.write("benchtoken0001\n")
config = os.path.join(work, "station.conf")
with open(config, "w") as f:
    f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken=benchtoken0001\n[ice]\nstun_urls=\n"
            f"[recording]\ndir={work}/recordings\n")


def home(name):
    path = os.path.join(work, name)
    os.makedirs(path, exist_ok=True)
    return dict(os.environ, HOME=path, XDG_CONFIG_HOME=os.path.join(path, ".config"))


class Program:
    """A station whose JSON lines are read as they arrive; its diagnostics go to a file."""

    def __init__(self, args, environment, log):
        self.events = queue.Queue()
        self.log = log
        with open(log, "w") as err:
            self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=err, env=environment, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            try:
                self.events.put(json.loads(line))
            except ValueError:
                pass

    def wait_for(self, predicate, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                event = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if predicate(event):
                return event
        return None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(2)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_over(program, seconds):
    start = (time.monotonic(), program.cpu_seconds())
    time.sleep(seconds)
    return (program.cpu_seconds() - start[1]) / (time.monotonic() - start[0]) * 100


def expected_quality(last):
    # The baby station's own setting is high: a parent gets the lower of the two.
    return {"low": "low"}.get(last.get("quality"), "high")


server = subprocess.Popen([f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{port}", "--token-file", token,
                           "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.5)
rows = []
try:
    for number, (kind, rate) in enumerate(cases):
        pin = str(200000 + number)
        baby_log = os.path.join(work, f"baby{number}.log")
        baby = Program([os.environ.get("BENCH_BABY", f"{build}/bin/crivana-baby"), "--headless", "--test-source", "--config", config, "--pin", pin],
                       home(f"baby{number}"), baby_log)
        parents = []
        try:
            if not baby.wait_for(lambda e: e.get("event") == "pin"):
                print(f"{kind} at {rate:g}/s: the baby station did not start")
                continue
            watch = Program([f"{build}/bin/crivana-watch", "--pin", pin, "--config", config],
                            home("watch"), os.path.join(work, f"watch{number}.log"))
            parents.append(watch)
            wait = 4 + WARM_SECONDS + IDLE_SECONDS + 2
            flood = Program([f"{build}/bench/control_flood", "--pin", pin, "--config", config, "--kind", kind,
                             "--rate", str(rate), "--wait", str(wait), "--hold",
                             str(SETTLE_SECONDS + IDLE_SECONDS + 1), "--seconds", str(FLOOD_SECONDS + 4),
                             "--settle", "3"], home("flood"), os.path.join(work, f"flood{number}.log"))
            parents.append(flood)
            if not (watch.wait_for(lambda e: e.get("event") == "firstFrame")
                    and flood.wait_for(lambda e: e.get("event") == "firstFrame")):
                print(f"{kind} at {rate:g}/s: a parent got no pictures")
                continue
            time.sleep(WARM_SECONDS)
            idle = cpu_over(baby, IDLE_SECONDS)
            if not flood.wait_for(lambda e: e.get("event") == "holding", 30):
                print(f"{kind} at {rate:g}/s: the flood did not start")
                continue
            time.sleep(SETTLE_SECONDS)
            other = cpu_over(baby, IDLE_SECONDS)
            started = flood.wait_for(lambda e: e.get("event") == "flooding", 30)
            if not started:
                print(f"{kind} at {rate:g}/s: the flood did not start")
                continue
            time.sleep(2)  # the baby station's first burst is allowed: the limit holds from then on
            flooded_cpu = cpu_over(baby, FLOOD_SECONDS)
            done = flood.wait_for(lambda e: e.get("event") == "flooded", 60) or {}
            state = flood.wait_for(lambda e: e.get("event") == "state", 30) or {}
            time.sleep(0.5)
            peer = started["peerId"]
            with open(baby_log, errors="replace") as f:
                log = f.read()
            applied = re.findall(rf"Video quality\[{peer}\]: (\w+)", log)
            last = done.get("last", {})
            checks = []
            if "videoQuality" in last:
                # The first line is the quality the connection started with.
                checks.append(f"quality applied {max(0, len(applied) - 1)} times, last "
                              f"{applied[-1] if applied else '-'} "
                              f"({'as asked' if applied and applied[-1] == expected_quality(last['videoQuality']) else 'NOT as asked'})")
            if "displayMode" in last:
                asked = last["displayMode"]["mode"]
                heard = None
                while not watch.events.empty():
                    event = watch.events.get()
                    if event.get("event") == "displayMode":
                        heard = event["mode"]
                checks.append(f"screen mode {state.get('displayMode')} at the flooding parent, {heard} at the other "
                              f"({'as asked' if state.get('displayMode') == asked == heard else 'NOT as asked: ' + asked})")
            reports = state.get("reports", {})
            if reports:
                checks.append("reports heard: " + ", ".join(f"{k} {v}" for k, v in sorted(reports.items())))
            sent, refused = done.get("sent", 0), done.get("failed", 0)
            normal = max(idle, other)
            line = (f"{kind} at {rate:g}/s: baby station {idle:.1f} % of a core without the flood ({other:.1f} % in the "
                    f"other state), {flooded_cpu:.1f} % with it (+{flooded_cpu - normal:.1f} points over the costlier "
                    f"state; goal < +5); {sent} requests sent in {done.get('ms', 0) / 1000:.1f} s"
                    + (f" ({refused} refused by the server)" if refused else ""))
            print(line + ("; " + "; ".join(checks) if checks else ""), flush=True)
            rows.append((kind, rate, normal, flooded_cpu))
        finally:
            for program in parents:
                program.stop()
            baby.stop()
finally:
    server.kill()
    if os.environ.get("BENCH_KEEP"):
        print(f"logs: {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
if rows:
    worst = max(rows, key=lambda row: row[3] - row[2])
    print(f"worst: {worst[0]} at {worst[1]:g}/s, +{worst[3] - worst[2]:.1f} points of a core")
