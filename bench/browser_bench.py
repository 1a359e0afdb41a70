#!/usr/bin/env python3
"""Pairing with a browser parent: from the parent's join to its first decoded frame, with
crivana-baby as the baby station (running before, and started 2 s before each pairing) and with a
Chromium baby station, each paired with a Chromium parent (a new browser each run), through
crivana-signal. Then the web station's figures beside them (web_page_bench.mjs, with playwright-core
in BUILD/web-test): the page as baby station to crivana-watch and crivana-baby to the page as parent,
pairing to first frame, and the CPU of the page as baby station against the standard browser pair's.

Run inside the network namespace of tests/support/in_netns.sh (scripts/bench browser does that);
Chromium offers no loopback candidates, and the namespace gives both sides an address of their own.
"""
import http.server
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import page_relay

build = os.path.abspath(sys.argv[1])  # the page bench runs from elsewhere
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 6
page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser_station.html")
chromium = shutil.which("chromium")
if not chromium:
    sys.exit("chromium is not installed (apt-get install chromium)")

work = tempfile.mkdtemp(prefix="crivana-browser-bench-")
signal_port = 20000 + os.getpid() % 20000
page_port = signal_port + 1
token = "benchtoken0001"
config = os.path.join(work, "station.conf")
with open(config, "w") as f:
    f.write(f"[signaling]\nendpoint=http://127.0.0.1:{signal_port}/signal.php\ntoken={token}\n[ice]\nstun_urls=\n")
env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, ".config"))
results = queue.Queue()


Pages = page_relay.relay(page, results, signal_port)


class Browser:
    def __init__(self, role, pin):
        self.profile = tempfile.mkdtemp(dir=work)
        url = f"http://127.0.0.1:{page_port}/?role={role}&pin={pin}&token={token}"
        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
             "--autoplay-policy=no-user-gesture-required", "--mute-audio", f"--user-data-dir={self.profile}", url],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

    def stop(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def first_frame(timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            result = results.get(timeout=max(0.01, deadline - time.monotonic()))
        except queue.Empty:
            break
        if "firstFrameMs" in result:
            if os.environ.get("BENCH_VERBOSE"):
                print(f"  {result['firstFrameMs']:.0f} ms: {result.get('marks')}", file=sys.stderr)
            return result["firstFrameMs"]
        print(f"  page: {result}", file=sys.stderr)
    return None


def pairings(pin):
    times = []
    for _ in range(runs):
        parent = Browser("parent", pin)
        ms = first_frame()
        parent.stop()
        if ms is not None:
            times.append(ms)
        time.sleep(1.0)
    return times


def baby_station(pin, log):
    return subprocess.Popen([f"{build}/bin/crivana-baby", "--headless", "--test-source", "--config", config,
                             "--pin", pin], stdout=subprocess.DEVNULL, stderr=log, env=env)


def cold_pairings(first_pin):
    """A new crivana-baby for each pairing, started 2 s before the parent joins."""
    times = []
    log = open(os.path.join(work, "baby-cold.log"), "w")
    for run in range(runs):
        station = baby_station(str(first_pin + run), log)
        time.sleep(2)
        parent = Browser("parent", str(first_pin + run))
        ms = first_frame()
        parent.stop()
        station.send_signal(2)
        station.wait(10)
        if ms is not None:
            times.append(ms)
        time.sleep(1.0)
    return times


def summary(label, times):
    if not times:
        return f"{label}: no first frame"
    return (f"{label}: median {statistics.median(times):.0f} ms, min {min(times):.0f} ms, "
            f"max {max(times):.0f} ms over {len(times)} of {runs} pairings")


def web_station(theirs):
    """The web station's figures beside the standard browser pair's (`theirs`)."""
    if not os.path.isdir(os.path.join(build, "web-test", "node_modules", "playwright-core")):
        print("web station: left out (it needs playwright-core in BUILD/web-test)")
        return
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_page_bench.mjs")
    seconds = os.environ.get("BENCH_CPU_SECONDS", "20")
    done = subprocess.run(["node", script, build, f"http://127.0.0.1:{signal_port}", token, config, str(runs),
                           f"http://127.0.0.1:{page_port}", seconds],
                          stdout=subprocess.PIPE, stderr=None if os.environ.get("BENCH_VERBOSE") else subprocess.DEVNULL,
                          text=True, env=env, timeout=1800)
    figures = {}
    for line in done.stdout.splitlines():
        try:
            row = json.loads(line)
        except ValueError:
            continue
        figures[row.pop("figure")] = row
    for name, label in (("pageBabyToWatch", "web page baby station, crivana-watch parent: pairing to first frame"),
                        ("babyToPageParent", "crivana-baby, web page parent: Connect to first decoded frame")):
        times = figures.get(name, {}).get("ms", [])
        print(summary(label, times))
        if times and theirs:
            print(f"  {statistics.median(times) / statistics.median(theirs):.2f} of the browser pair's median "
                  "(goal: at most 1.10)")
        after = figures.get(name, {}).get("afterAllowMs")
        if after and theirs:
            # A person takes seconds over the code; what the stations owe is the time after it.
            print(f"  from the Allow on the page: median {statistics.median(after):.0f} ms, "
                  f"{statistics.median(after) / statistics.median(theirs):.2f} of the browser pair's median")
    cpu = figures.get("cpu")
    if not cpu:
        print(f"web station CPU: not measured (node ended with {done.returncode})")
        return
    for name in ("page", "standard"):
        c = cpu[name]
        print(f"baby side's browser, {'web page' if name == 'page' else 'standard browser pair'}: "
              f"{c['cpu']:.1f} % of one core over {seconds} s, sending {c['width']} px at {c['fps']:.0f} fps, "
              f"{c['kbps']:.0f} kbit/s")
    if cpu["standard"]["cpu"] > 0:
        print(f"  the page's CPU: {cpu['page']['cpu'] / cpu['standard']['cpu']:.2f} of the standard pair's "
              "(goal: at most 1.10)")


server = subprocess.Popen([f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{signal_port}", "--token",
                           token, "--quiet", "--joins-per-minute", "1000"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
pages = http.server.ThreadingHTTPServer(("127.0.0.1", page_port), Pages)
pages.handle_error = lambda request, address: None  # a killed browser leaves broken pipes
threading.Thread(target=pages.serve_forever, daemon=True).start()
time.sleep(0.5)
try:
    station = baby_station("200001", open(os.path.join(work, "baby.log"), "w"))
    time.sleep(2)
    ours = pairings("200001")
    station.send_signal(2)
    station.wait(10)
    if os.environ.get("BENCH_VERBOSE"):
        sys.stderr.write(open(os.path.join(work, "baby.log")).read())
    cold = cold_pairings(300001)

    baby = Browser("baby", "200002")
    time.sleep(3)
    theirs = pairings("200002")
    baby.stop()

    print(summary("browser parent, crivana-baby running before: join to first decoded frame", ours))
    print(summary("browser parent, crivana-baby started 2 s before: join to first decoded frame", cold))
    print(summary("browser parent, browser baby station: join to first decoded frame", theirs))
    if cold and theirs:
        ratio = statistics.median(cold) / statistics.median(theirs)
        print(f"fresh crivana-baby against the browser pair: {ratio:.2f} of its median (goal: at most 0.80)")
    web_station(theirs)
finally:
    server.kill()
    pages.shutdown()
    shutil.rmtree(work, ignore_errors=True)
