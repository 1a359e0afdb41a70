#!/usr/bin/env python3
"""Recording one camera on this computer at high quality (8 pictures a second, 720p, with sound):
the CPU that recording adds to a parent station (capture, PNG, decode, encode, mux) and the pictures
written per second. crivana-watch watches crivana-baby --test-source first without, then with
--record. Run by scripts/bench record inside the network namespace."""
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1]
seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 40
work = tempfile.mkdtemp(prefix="crivana-record-bench-")
port = 20000 + os.getpid() % 20000
config = os.path.join(work, "station.conf")
with open(config, "w") as f:
    f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken=benchtoken0002\n[ice]\nstun_urls=\n"
            "[media]\naudio_output=none\ntest_sound=tone\n")
env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, ".config"))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def watch(extra, label):
    """CPU of a watching parent over `seconds` once pictures flow, and its log lines."""
    errors = []
    process = subprocess.Popen([f"{build}/bin/crivana-watch", "--pin", "400004", "--config", config,
                                "--duration", str(seconds + 40), *extra],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    threading.Thread(target=lambda: errors.extend(process.stderr), daemon=True).start()
    ready = threading.Event()

    def read():
        for line in process.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if (not extra and event.get("event") == "firstFrame") or \
               (extra and event.get("event") == "recording" and event.get("active")):
                ready.set()
    threading.Thread(target=read, daemon=True).start()
    if not ready.wait(40):
        process.kill()
        sys.exit(f"{label}: never started")
    time.sleep(3)
    start = (time.monotonic(), cpu_seconds(process.pid))
    time.sleep(seconds)
    end = (time.monotonic(), cpu_seconds(process.pid))
    process.send_signal(15)
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
    return (end[1] - start[1]) / (end[0] - start[0]) * 100, errors


server = subprocess.Popen([f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{port}", "--token",
                           "benchtoken0002", "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.5)
baby = subprocess.Popen([f"{build}/bin/crivana-baby", "--headless", "--test-source", "--config", config,
                         "--pin", "400004"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
try:
    time.sleep(1.5)
    plain, _ = watch([], "watching")
    segment = max(10, seconds // 2)  # whole files of this length; the last one ends early
    recording, lines = watch(["--record", os.path.join(work, "rec"), "--quality", "high",
                              "--segment-seconds", str(segment)], "recording")
    # Pictures per second of video in each file: its frames over its own length (a file begins a
    # moment after the previous one ended, so the file's nominal length would undercount).
    pictures, length_total, files = 0, 0.0, 0
    for line in lines:
        m = re.search(r"stop OK frames=(\d+) .* path=(\S+)", line)
        if not m:
            continue
        info = subprocess.run(["gst-discoverer-1.0", m.group(2)], capture_output=True, text=True).stdout
        d = re.search(r"Duration: (\d+):(\d+):([\d.]+)", info)
        if d:
            length = int(d.group(1)) * 3600 + int(d.group(2)) * 60 + float(d.group(3))
            if length > 1:
                pictures += int(m.group(1))
                length_total += length
                files += 1
                if os.environ.get("BENCH_VERBOSE"):
                    print(f"  {m.group(2)}: {m.group(1)} pictures in {length:.1f} s")
    # Over all files together: the last one, cut short by the end, would weigh as much as a whole one.
    rate = pictures / length_total if length_total else 0
    print(f"one camera recorded at high quality (8 fps, 1280x720, sound): recording adds "
          f"{recording - plain:.0f} % of one core (parent {plain:.0f} % watching, {recording:.0f} % recording; "
          f"goal < 25 %); pictures written {rate:.2f} per second of video (goal 8) over {files} file(s)")
finally:
    baby.kill()
    server.kill()
