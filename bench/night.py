#!/usr/bin/env python3
"""A night of faults on a schedule (not a test): two crivana-signal instances on one Redis, a crying
crivana-baby --test-source, two crivana-watch parents (the first records one file after another, the
second is frozen now and then). Over MINUTES (70) it cuts the network (only the path between the stations,
or everything of the baby station) for 8 to 90 s, kills a signaling instance, restarts Redis, kills the
baby station and starts it again, and freezes a parent for 30 s. Then it reports, for what a parent
relies on: every cry with the path up alerted at both parents, the alarm raised and cleared for every
outage of 20 s or more, pictures back within 1 s of each outage's end and within 5 s of each fault's
end, the recording's minutes against the time it could record, and each station's memory growth.
Run by scripts/night inside the test network namespace, as root.
    night.py BUILD ROOT [MINUTES=70]"""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

build, root = sys.argv[1], sys.argv[2]
minutes = float(sys.argv[3]) if len(sys.argv) > 3 else 70.0
scale = minutes / 70.0
work = tempfile.mkdtemp(prefix="crivana-night-")
os.chmod(work, 0o777)
print(f"a night of {minutes:.0f} min; logs in {work}", flush=True)
base = 30000 + os.getpid() % 20000
ports = {"a": base, "b": base + 1}
token = "nighttoken001"
BABY, PARENT1, PARENT2 = 4243, 4344, 4345
start = time.monotonic()
now = lambda: time.monotonic() - start  # noqa: E731

# (minute of a 70-minute night, what, seconds): the faults of the night, in order.
SCHEDULE = [
    (5, "media", 8), (8, "media", 25), (12, "all", 60), (16, "media", 25), (19, "kill", "a"), (22, "redis", 0),
    (25, "baby", 0), (28, "freeze", 30), (31, "all", 8), (34, "all", 25), (38, "media", 60), (42, "kill", "b"),
    (45, "media", 25), (48, "all", 90), (52, "freeze", 30), (55, "redis", 0), (58, "baby", 0), (61, "media", 12),
    (64, "all", 40),
]


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    except (OSError, StopIteration):
        return None


class Process:
    """A program whose stdout lines are kept with the time each arrived."""

    def __init__(self, name, argv, user=None):
        self.name, self.argv, self.user = name, argv, user
        self.events = []
        self.err = open(os.path.join(work, name + ".err"), "a")
        self.env = dict(os.environ)
        if user:
            path = os.path.join(work, name + "home")
            os.makedirs(path, exist_ok=True)
            shutil.chown(path, user, user)
            self.env.update(HOME=path, XDG_CONFIG_HOME=os.path.join(path, ".config"))
        self.launch()

    def launch(self):
        argv = self.argv
        if self.user:
            argv = ["setpriv", "--reuid", str(self.user), "--regid", str(self.user), "--clear-groups", *argv]
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=self.err, env=self.env, text=True)
        threading.Thread(target=self.read, args=(self.proc,), daemon=True).start()

    def read(self, proc):
        with open(os.path.join(work, self.name + ".out"), "a") as log:
            for line in proc.stdout:
                log.write(f"{now():.2f} {line}")
                log.flush()
                try:
                    self.events.append((now(), json.loads(line)))
                except ValueError:
                    pass

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def config(name, port, sound=None):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken={token}\n[ice]\nstun_urls=\n"
                "[media]\naudio_output=none\n" + (f"test_sound={sound}\n" if sound else ""))
    os.chmod(path, 0o644)
    return path


def note(line):
    with open(os.path.join(work, "events.log"), "a") as f:
        f.write(line + "\n")


sock = os.path.join(work, "redis.sock")
redis = Process("redis", ["redis-server", "--port", "0", "--unixsocket", sock, "--unixsocketperm", "700", "--save", "",
                          "--appendonly", "yes", "--dir", work])
time.sleep(0.5)
servers = {w: Process("signal-" + w, [f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{p}", "--token", token,
                                      "--redis", "unix://" + sock, "--quiet"]) for w, p in ports.items()}
for name, listen, order in (("baby", base + 10, "ab"), ("parent1", base + 11, "ba"), ("parent2", base + 12, "ab")):
    Process("balancer-" + name, ["python3", f"{root}/tests/support/balancer.py", str(listen)] +
            [str(ports[w]) for w in order])
time.sleep(1)
baby = Process("baby", [f"{build}/bin/crivana-baby", "--headless", "--test-source", "--pin", "515253", "--config",
                        config("baby.conf", base + 10, "cry")], BABY)
time.sleep(3)
length = int(minutes * 60)
recordings = os.path.join(work, "recordings")
os.makedirs(recordings)
shutil.chown(recordings, PARENT1, PARENT1)
parents = [
    Process("parent1", [f"{build}/bin/crivana-watch", "--pin", "515253", "--config", config("p1.conf", base + 11),
                        "--duration", str(length + 60), "--frames-every", "200", "--record", recordings,
                        "--segment-seconds", "300"], PARENT1),
    Process("parent2", [f"{build}/bin/crivana-watch", "--pin", "515253", "--config", config("p2.conf", base + 12),
                        "--duration", str(length + 60), "--frames-every", "200"], PARENT2),
]
stations = [baby, *parents, *servers.values(), redis]
memory = {p.name: [] for p in stations}


def sample():
    for p in stations:
        kb = rss_kb(p.proc.pid)
        if kb:
            memory[p.name].append((now(), kb))


def cut(rules, seconds):
    for rule in rules:
        subprocess.run(["ip", "rule", "add", "pref", "10", *rule, "prohibit"], check=True)
    time.sleep(seconds)
    for rule in rules:
        subprocess.run(["ip", "rule", "del", "pref", "10", *rule, "prohibit"], check=True)


def fault(kind, value):
    began = now()
    if kind == "media":  # both ways, as a dead Wi-Fi is; signaling stays up
        cut([["uidrange", f"{u}-{u}", "to", "10.201.0.0/24"] for u in (BABY, PARENT1, PARENT2)], value)
    elif kind == "all":
        cut([["uidrange", f"{BABY}-{BABY}"]], value)
    elif kind == "kill":
        servers[value].stop(signal.SIGKILL)
        time.sleep(5)
        servers[value].launch()
    elif kind == "redis":
        redis.stop()
        redis.launch()
        time.sleep(0.5)
    elif kind == "baby":
        baby.stop(signal.SIGKILL)
        baby.launch()
    elif kind == "freeze":
        os.kill(parents[1].proc.pid, signal.SIGSTOP)
        time.sleep(value)
        os.kill(parents[1].proc.pid, signal.SIGCONT)
    note(f"{kind} {value} from {began:.2f} to {now():.2f}")
    return began, now()


faults = []
last_sample = -30
for minute, kind, value in SCHEDULE:
    at = minute * 60 * scale
    while now() < at:
        time.sleep(0.5)
        if now() - last_sample >= 30:
            last_sample = now()
            sample()
    faults.append((kind, value, *fault(kind, value)))
    print(f"{now() / 60:5.1f} min: {kind} {value}", flush=True)
while now() < length:
    time.sleep(0.5)
    if now() - last_sample >= 30:
        last_sample = now()
        sample()
for p in [*parents, baby, *servers.values(), redis]:
    p.stop()


# ---- The report ----
def back_after(events, began, ended):
    """Seconds from the fault's end to pictures again; 0 when they never stopped."""
    frames = [(t, e.get("perSecond", 0) > 0) for t, e in events if t >= began and e.get("event") == "frames"]
    stopped = next((t for t, moving in frames if not moving and t <= ended + 10), None)
    if stopped is None:
        return 0.0
    again = next((t for t, moving in frames if moving and t > max(stopped, ended)), None)
    return max(0.0, again - ended) if again is not None else float("inf")


def slope_mb_per_hour(points):
    points = [(t, kb) for t, kb in points if t >= 300 * scale]
    if len(points) < 3:
        return float("nan")
    n = len(points)
    mt = sum(t for t, _ in points) / n
    mk = sum(kb for _, kb in points) / n
    var = sum((t - mt) ** 2 for t, _ in points)
    return sum((t - mt) * (kb - mk) for t, kb in points) / var * 3600 / 1024 if var else float("nan")


lines = []
quiet = lambda t: not any(b - 2 <= t <= e + 5 for _, _, b, e in faults)  # noqa: E731
cries = [t for t, e in baby.events if e.get("event") == "cryAlert" and e.get("active")]
steady = [t for t in cries if quiet(t)]
lines.append(f"cries detected by the baby station: {len(cries)}, {len(steady)} of them with the path steady")
for p in parents:
    alerts = [t for t, e in p.events if e.get("event") == "cryAlert" and e.get("active")]
    missed = [t for t in steady if not any(t - 1 <= a <= t + 10 for a in alerts)]
    around = [t for t in cries if not quiet(t)]
    told = [t for t in around if any(t - 1 <= a <= t + 130 for a in alerts)]
    lines.append(f"{p.name}: {len(alerts)} alerts; steady cries not alerted within 10 s: {len(missed)}"
                 + (f" (at {', '.join(f'{t:.0f} s' for t in missed[:8])})" if missed else "")
                 + f"; cries around faults alerted by the end of the fault: {len(told)} of {len(around)}")
for kind, value, began, ended in faults:
    row = f"{kind:6} {str(value):>3} at {began / 60:5.1f} min:"
    for p in parents:
        lost = [(t, e.get("active")) for t, e in p.events
                if e.get("event") == "connectionLost" and began <= t <= ended + 60]
        raised = any(a for _, a in lost)
        cleared = raised and any(a is False for t, a in lost if t >= ended - 1)
        alarm = ("raised, cleared" if cleared else "raised, NOT cleared") if raised else "no alarm"
        row += f"  {p.name}: back {back_after(p.events, began, ended):.1f} s, {alarm}"
    goal = 1.0 if kind in ("media", "all") else 5.0
    expected = ("; the alarm raised and cleared" if kind in ("media", "all") and value >= 20
                else "; no alarm at the frozen parent" if kind == "freeze" else "")
    row += f"  (goal: back within {goal:.0f} s{expected})"
    lines.append(row)
# The recording: what its files hold against the time it could record.
recorded = 0.0
for path in sorted(glob.glob(os.path.join(recordings, "**", "*.mp4"), recursive=True)):
    out = subprocess.run(["gst-discoverer-1.0", path], capture_output=True, text=True).stdout
    if m := re.search(r"Duration: (\d+):(\d+):([\d.]+)", out):
        recorded += int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))
outage_time = sum(e - b for k, _, b, e in faults if k in ("media", "all", "baby"))
first = next((t for t, e in parents[0].events if e.get("event") == "firstFrame"), 0)
possible = length - first - outage_time
lines.append(f"recording: {recorded / 60:.1f} min in {len(glob.glob(os.path.join(recordings, '**', '*.mp4'), recursive=True))}"
             f" files of {possible / 60:.1f} min with pictures to record ({recorded / possible:.3f})")
lines.append("memory growth after the first 5 minutes (MB/h, least squares; goal under 5 for a station): " +
             ", ".join(f"{name} {slope_mb_per_hour(points):.1f} ({points[0][1] / 1024:.0f} -> "
                       f"{points[-1][1] / 1024:.0f} MB)" for name, points in memory.items() if points))
crashed = [f"{p.name} (exit {p.proc.returncode})" for p in stations
           if p.proc.returncode not in (0, -signal.SIGTERM, None) and p is not redis]
lines.append("crashes: " + (", ".join(crashed) or "none"))
text = "\n".join(lines)
print(text)
with open(os.path.join(work, "report.txt"), "w") as f:
    f.write(text + "\n")
# The samples behind the growth figures, to tell a slow leak from the saw of files opened and closed.
with open(os.path.join(work, "memory.csv"), "w") as f:
    f.write("seconds,station,rss_kb\n")
    for name, points in memory.items():
        f.writelines(f"{t:.0f},{name},{kb}\n" for t, kb in points)
