#!/usr/bin/env python3
"""Memory of a parent that records all night: crivana-watch --record watching crivana-baby --test-source
(with its tone), one short file after another. Samples the parent's resident memory every 30 s and
prints it over time, the growth in MB an hour by least squares (after the first file, and over the
last half of the run), and how many files were kept.

    bench/record_memory.py BUILD [MINUTES=15] [SEGMENT_SECONDS=60] [QUALITY=medium] [SAMPLE_SECONDS=30]

SEGMENT_SECONDS 0 watches without recording: the same parent's own trend, to compare with.

Run by scripts/bench record-memory inside the network namespace. Goal: under 5 MB an hour."""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1]
minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 15
segment = int(sys.argv[3]) if len(sys.argv) > 3 else 60
quality = sys.argv[4] if len(sys.argv) > 4 else "medium"
every = float(sys.argv[5]) if len(sys.argv) > 5 else 30
work = tempfile.mkdtemp(prefix="crivana-record-memory-")
port = 20000 + os.getpid() % 20000
config = os.path.join(work, "station.conf")
with open(config, "w") as f:
    f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken=memorytoken02\n[ice]\nstun_urls=\n"
            "[media]\naudio_output=none\ntest_sound=tone\n")
env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, ".config"))
record = os.path.join(work, "rec")


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def slope_per_hour(points):
    """Least-squares slope of (seconds, MB) in MB an hour."""
    if len(points) < 2:
        return float("nan")
    n = len(points)
    mt = sum(t for t, _ in points) / n
    mm = sum(m for _, m in points) / n
    var = sum((t - mt) ** 2 for t, _ in points)
    return sum((t - mt) * (m - mm) for t, m in points) / var * 3600 if var else float("nan")


server = subprocess.Popen([f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{port}", "--token",
                           "memorytoken02", "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.5)
baby = subprocess.Popen([f"{build}/bin/crivana-baby", "--headless", "--test-source", "--config", config,
                         "--pin", "515151"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
time.sleep(1.5)
recording_options = ["--record", record, "--quality", quality, "--segment-seconds", str(segment)] if segment else []
watch = subprocess.Popen([f"{build}/bin/crivana-watch", "--pin", "515151", "--config", config, *recording_options],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
saved, errors = [], []
recording = threading.Event()


def read():
    for line in watch.stdout:
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if (event.get("event") == "recording" and event.get("active")) or \
           (not segment and event.get("event") == "firstFrame"):
            recording.set()
        elif event.get("event") == "saved":
            saved.append(event.get("path"))
        elif event.get("event") == "error" or (event.get("event") == "recording" and event.get("error")):
            errors.append(event)


threading.Thread(target=read, daemon=True).start()
samples = []
try:
    if not recording.wait(60):
        sys.exit("the parent never started recording" if segment else "the parent never got a picture")
    began = time.monotonic()
    if segment:
        print(f"recording {minutes:g} min, a new file every {segment} s, quality {quality}; RSS of crivana-watch:")
    else:
        print(f"watching {minutes:g} min without recording; RSS of crivana-watch:")
    while True:
        now = time.monotonic() - began
        mb = rss_mb(watch.pid)
        if mb is None:
            sys.exit("crivana-watch ended during the run")
        samples.append((now, mb, len(saved)))
        print(f"  {now / 60:6.1f} min  {mb:7.1f} MB  files kept {len(saved)}", flush=True)
        if now >= minutes * 60:
            break
        time.sleep(max(0.0, min(every, minutes * 60 - now)))
finally:
    watch.terminate()
    try:
        watch.wait(30)
    except subprocess.TimeoutExpired:
        watch.kill()
    baby.kill()
    server.kill()

# The first file sets up the writer's pools and arenas once: the trend is read from its end on.
settled = [(t, m) for t, m, kept in samples if kept >= 1 or not segment] or [(t, m) for t, m, _ in samples]
half = [(t, m) for t, m, _ in samples if t >= samples[-1][0] / 2]
peak = max(m for _, m, _ in samples)
print(f"files kept {len(saved)}, errors {len(errors)}; RSS {samples[0][1]:.1f} MB at the start, "
      f"{settled[0][1]:.1f} MB after the first file, {samples[-1][1]:.1f} MB at the end, peak {peak:.1f} MB")
# A sample can fall while one file closes and the next opens, both in memory for a moment: the
# lowest sample of each window (two files long) shows what stays.
window = 2 * max(segment, every)
floors = {}
for t, m in settled:
    key = int((t - settled[0][0]) // window)
    floors[key] = min(floors.get(key, (t, m)), (t, m), key=lambda p: p[1])
print(f"growth {slope_per_hour(settled):+.1f} MB/h by least squares after the first file, "
      f"{slope_per_hour(half):+.1f} MB/h over the last half, {slope_per_hour(list(floors.values())):+.1f} MB/h "
      f"of the lowest RSS in each {window:g} s (goal: under 5 MB/h)")
for e in errors[:5]:
    print("  error:", json.dumps(e))
