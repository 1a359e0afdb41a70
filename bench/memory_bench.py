#!/usr/bin/env python3
"""Memory of a long session: crivana-signal, crivana-baby (test source crying 3 s of every 5 s), crivana-watch.

Prints each station's resident memory after a 30 s warm-up and at the end, the growth per minute, and
how many cries the baby station detected against the alerts the parent got.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 5
work = tempfile.mkdtemp(prefix="crivana-memory-")
port = 20000 + os.getpid() % 20000
with open(os.path.join(work, "station.conf"), "w") as f:
    f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken=memorytoken01\n[ice]\nstun_urls=\n"
            "[media]\nsource=test\ntest_sound=cry\n")
home = os.path.join(work, "home")
os.makedirs(home)
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
config = os.path.join(work, "station.conf")


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def count(path, event, active=True):
    n = 0
    with open(path) as lines:
        for line in lines:
            try:
                e = json.loads(line)
            except ValueError:
                continue
            n += e.get("event") == event and e.get("active") is active
    return n


server = subprocess.Popen([f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{port}", "--token",
                           "memorytoken01", "--quiet"], stderr=subprocess.DEVNULL)
time.sleep(0.5)
baby_log, watch_log = os.path.join(work, "baby.jsonl"), os.path.join(work, "watch.jsonl")
baby = subprocess.Popen([f"{build}/bin/crivana-baby", "--headless", "--test-source", "--config", config,
                         "--pin", "272727"], stdout=open(baby_log, "w"), stderr=subprocess.DEVNULL, env=env)
time.sleep(1.5)
watch = subprocess.Popen([f"{build}/bin/crivana-watch", "--pin", "272727", "--config", config],
                         stdout=open(watch_log, "w"), stderr=subprocess.DEVNULL, env=env)
try:
    time.sleep(30)
    start = {"baby station": rss_mb(baby.pid), "parent": rss_mb(watch.pid)}
    time.sleep(minutes * 60)
    end = {"baby station": rss_mb(baby.pid), "parent": rss_mb(watch.pid)}
finally:
    for p in (watch, baby, server):
        p.terminate()
    for p in (watch, baby, server):
        p.wait(10)
for name in start:
    if start[name] is None or end[name] is None:
        print(f"{name}: died during the run")
        continue
    growth = (end[name] - start[name]) / minutes
    print(f"{name}: {start[name]:.1f} MB after 30 s, {end[name]:.1f} MB {minutes:g} min later, "
          f"{growth:+.2f} MB a minute (goal: under 0.5 MB a minute)")
print(f"cries detected by the baby station: {count(baby_log, 'cryAlert')}, alerts at the parent: "
      f"{count(watch_log, 'cryAlert')}")
