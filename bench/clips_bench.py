#!/usr/bin/env python3
"""The parent's cost of cry clips: crivana-watch beside a test-source baby station (720p, crying 2 s
every 30 s), once without clips and once with --clips, alternately RUNS times each.

Prints, for each mode, the parent's processor use (% of one core) and resident memory (MB, mean and
peak) over the measured window, the clips written, and the difference on minus off.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 2
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 90
warmup = 15
ticks = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def one(clips):
    work = tempfile.mkdtemp(prefix="crivana-clips-")
    port = 20000 + (os.getpid() + int(time.time())) % 20000
    config = os.path.join(work, "station.conf")
    with open(config, "w") as f:
        f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken=clipstoken001\n[ice]\n"
                "stun_urls=\n[media]\nsource=test\ntest_sound=silence\n")
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    server = subprocess.Popen([f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{port}", "--token",
                               "clipstoken001", "--quiet"], stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    baby = subprocess.Popen([f"{build}/bin/crivana-baby", "--headless", "--test-source", "--config", config,
                             "--pin", "282828", "--cry-after", str(warmup + 5), "--cry-for", "2",
                             "--cry-again-after", "28"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=env)
    time.sleep(1.5)
    log = os.path.join(work, "watch.jsonl")
    arguments = [f"{build}/bin/crivana-watch", "--pin", "282828", "--config", config]
    if clips:
        arguments += ["--clips", os.path.join(work, "clips")]
    watch = subprocess.Popen(arguments, stdout=open(log, "w"), stderr=subprocess.DEVNULL, env=env)
    try:
        time.sleep(warmup)
        start_cpu, start = cpu_seconds(watch.pid), time.time()
        samples = []
        while time.time() - start < seconds:
            time.sleep(1)
            samples.append(rss_mb(watch.pid))
        cpu = (cpu_seconds(watch.pid) - start_cpu) / (time.time() - start) * 100
    finally:
        for p in (watch, baby, server):
            p.terminate()
        for p in (watch, baby, server):
            try:
                p.wait(15)
            except subprocess.TimeoutExpired:
                p.kill()
    saved = 0
    with open(log) as lines:
        for line in lines:
            try:
                saved += json.loads(line).get("event") == "clipSaved"
            except ValueError:
                pass
    shutil.rmtree(work, ignore_errors=True)
    return cpu, sum(samples) / len(samples), max(samples), saved


results = {False: [], True: []}
for _ in range(runs):
    for clips in (False, True):
        results[clips].append(one(clips))
        cpu, mean, peak, saved = results[clips][-1]
        print(f"clips {'on ' if clips else 'off'}: cpu {cpu:5.1f} % of a core, rss mean {mean:6.1f} MB, "
              f"peak {peak:6.1f} MB, clips {saved}", flush=True)


def avg(rows, i):
    return sum(r[i] for r in rows) / len(rows)


print(f"on - off: cpu {avg(results[True], 0) - avg(results[False], 0):+.1f} % of a core, "
      f"rss mean {avg(results[True], 1) - avg(results[False], 1):+.1f} MB, "
      f"peak {avg(results[True], 2) - avg(results[False], 2):+.1f} MB (one camera, 1280x720 VP8)")
