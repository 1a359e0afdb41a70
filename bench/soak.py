#!/usr/bin/env python3
"""A night of the whole service, shortened to HOURS: two crivana-signal instances on one Redis, each station
behind a balancer; one crivana-baby --headless --test-source crying now and then; two crivana-watch parents.
Every few minutes the baby station's network is cut for 10-60 s; once an hour one signaling instance is
killed and started again. Prints a report at the end. Run by scripts/soak inside the test network namespace."""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

build, root, hours = sys.argv[1], sys.argv[2], float(sys.argv[3])
seconds = int(hours * 3600)
work = tempfile.mkdtemp(prefix="crivana-soak-")
os.chmod(work, 0o777)
print(f"soak for {hours} h; logs in {work}", flush=True)
rng = random.Random(int(time.time()))
base = 30000 + os.getpid() % 20000
ports = {"a": base, "b": base + 1}
token = "soaktoken0001"
start = time.monotonic()


def now():
    return time.monotonic() - start


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Process:
    """A program whose stdout is JSON lines, each kept with the time it arrived."""

    def __init__(self, name, argv, env=None, json_lines=True):
        self.name, self.argv, self.env = name, argv, env
        self.events, self.exits = [], []
        self.err = open(os.path.join(work, name + ".err"), "a")
        self.json_lines = json_lines
        self.launch()

    def launch(self):
        self.proc = subprocess.Popen(self.argv, stdout=subprocess.PIPE, stderr=self.err, env=self.env, text=True)
        threading.Thread(target=self.read, args=(self.proc,), daemon=True).start()

    def read(self, proc):
        with open(os.path.join(work, self.name + ".out"), "a") as log:
            for line in proc.stdout:
                log.write(f"{now():.1f} {line}")
                log.flush()
                if self.json_lines:
                    try:
                        self.events.append((now(), json.loads(line)))
                    except ValueError:
                        pass

    def alive(self):
        return self.proc.poll() is None

    def stop(self, sig=signal.SIGTERM):
        if self.alive():
            self.proc.send_signal(sig)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def count(self, event, **fields):
        return sum(1 for _, e in self.events if e.get("event") == event and all(e.get(k) == v for k, v in fields.items()))


def config(name, port, sound=None):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken={token}\n[ice]\nstun_urls=\n"
                "[media]\naudio_output=none\n" + (f"test_sound={sound}\n" if sound else ""))
    os.chmod(path, 0o644)
    return path


def home(name, owner=None):
    path = os.path.join(work, name)
    os.makedirs(path, exist_ok=True)
    if owner:
        shutil.chown(path, owner, owner)
    return dict(os.environ, HOME=path, XDG_CONFIG_HOME=os.path.join(path, ".config"))


redis = Process("redis", ["redis-server", "--port", "0", "--unixsocket", os.path.join(work, "redis.sock"),
                          "--unixsocketperm", "700", "--save", "", "--appendonly", "yes", "--dir", work],
                json_lines=False)
for _ in range(100):
    if os.path.exists(os.path.join(work, "redis.sock")):
        break
    time.sleep(0.05)


def server(which):
    return Process("signal-" + which, [f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{ports[which]}",
                                       "--token", token, "--redis", "unix://" + os.path.join(work, "redis.sock"),
                                       "--quiet"], json_lines=False)


servers = {w: server(w) for w in ports}
balancers = []
for name, listen, order in (("baby", base + 10, "ab"), ("parent1", base + 11, "ba"), ("parent2", base + 12, "ab")):
    balancers.append(Process("balancer-" + name, ["python3", f"{root}/tests/support/balancer.py", str(listen)] +
                             [str(ports[w]) for w in order], json_lines=False))
time.sleep(1)

# The baby station runs as a user of its own, so one routing rule cuts all of its traffic.
BABY_UID = 4243
baby = Process("baby", ["setpriv", "--reuid", str(BABY_UID), "--regid", str(BABY_UID), "--clear-groups",
                        f"{build}/bin/crivana-baby", "--headless", "--test-source", "--pin", "515253",
                        "--config", config("baby.conf", base + 10, "cry")], env=home("babyhome", BABY_UID))
time.sleep(3)
parents = [Process(f"parent{i}", [f"{build}/bin/crivana-watch", "--pin", "515253", "--config",
                                  config(f"parent{i}.conf", base + 10 + i), "--duration", str(seconds + 120),
                                  "--frames-every", "1000"], env=home(f"parent{i}home"))
           for i in (1, 2)]
everyone = [redis, baby, *parents, *servers.values(), *balancers]

def note(line):
    with open(os.path.join(work, "events.log"), "a") as f:
        f.write(line + "\n")


memory_start = {}
outages = []  # (cut, restored)
kills = []
# Minutes between cuts, "LOW,HIGH" in seconds (a short trial run may want them closer).
gap = [float(x) for x in os.environ.get("SOAK_CUT_EVERY", "120,300").split(",")]
next_cut = now() + rng.uniform(*gap)
next_kill = 1800 if seconds >= 2400 else seconds / 2
killed_order = ["a", "b"]
last_print = 0
crashes = []
while now() < seconds:
    time.sleep(1)
    t = now()
    if not memory_start and t > 90:
        memory_start = {p.name: rss_kb(p.proc.pid) for p in everyone}
    for p in everyone:
        if not p.alive() and p.name not in [c[0] for c in crashes]:
            crashes.append((p.name, t, p.proc.returncode))
    if t >= next_cut and t < seconds - 90:
        length = rng.uniform(10, 60)
        subprocess.run(["ip", "rule", "add", "pref", "10", "uidrange", f"{BABY_UID}-{BABY_UID}", "prohibit"], check=True)
        time.sleep(length)
        subprocess.run(["ip", "rule", "del", "pref", "10", "uidrange", f"{BABY_UID}-{BABY_UID}", "prohibit"], check=True)
        outages.append((t, now()))
        note(f"network of the baby station cut at {t:.1f} s for {now() - t:.1f} s")
        next_cut = now() + rng.uniform(*gap)
    if t >= next_kill:
        which = killed_order[len(kills) % 2]
        servers[which].stop(signal.SIGKILL)
        time.sleep(5)
        servers[which].launch()
        kills.append((t, which))
        note(f"instance {which} killed at {t:.1f} s and started again")
        next_kill += 3600
    if t - last_print >= 600:
        last_print = t
        print(f"t={t/60:.0f} min: cries {baby.count('cryAlert', active=True)}, alerts "
              f"{[p.count('cryAlert', active=True) for p in parents]}, outages {len(outages)}, "
              f"memory " + ", ".join(f"{p.name} {rss_kb(p.proc.pid)} kB" for p in everyone), flush=True)

memory_end = {p.name: rss_kb(p.proc.pid) for p in everyone}
for p in [*parents, baby, *balancers, *servers.values(), redis]:
    p.stop()

# The report: what the programs printed (with the time each line came) and events.log tell it all.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from soak_report import report  # noqa: E402

extra = [
    "memory (RSS at 1.5 min -> end): " + ", ".join(
        f"{name} {memory_start.get(name, 0) / 1024:.1f} -> {(memory_end.get(name) or 0) / 1024:.1f} MB"
        for name in memory_end),
    "crashes: " + (", ".join(f"{n} at {t / 60:.0f} min (exit {c})" for n, t, c in crashes) or "none"),
]
text = f"soak of {seconds / 3600:.2f} h, logs in {work}\n" + report(work, extra=extra)
print(text)
with open(os.path.join(work, "report.txt"), "w") as f:
    f.write(text + "\n")
