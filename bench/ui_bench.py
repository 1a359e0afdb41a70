#!/usr/bin/env python3
"""The desktop parent station's painting: crivana (under Xvfb) showing one, then two cameras of
crivana-baby --test-source at high quality, then one camera in night view (asleep) and in the mini
monitor; frames painted per second per pane and the CPU of the crivana process. Run by scripts/bench ui inside the network namespace and Xvfb."""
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
seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
work = tempfile.mkdtemp(prefix="crivana-ui-bench-")
port = 20000 + os.getpid() % 20000
config = os.path.join(work, "station.conf")
with open(config, "w") as f:
    f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken=benchtoken0001\n[ice]\nstun_urls=\n"
            "[media]\naudio_output=none\ntest_sound=silence\n")
env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, ".config"))


class Program:
    def __init__(self, args):
        self.events = queue.Queue()
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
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

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self.process.send_signal(15)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


server = subprocess.Popen([f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{port}", "--token",
                           "benchtoken0001", "--quiet"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.5)
babies = []
try:
    for pin in ("300001", "300002"):
        baby = Program([f"{build}/bin/crivana-baby", "--headless", "--test-source", "--config", config,
                        "--pin", pin])
        baby.wait_for(lambda e: e.get("event") == "pin")
        babies.append(baby)
    # (cameras, view, CPU goal): the window, then as a parent leaves it for the night.
    runs = [(1, None, 25), (2, None, 45), (1, "night", 3), (1, "mini", 12)]
    for cameras, view, goal in runs:
        pins = [arg for pin in ("300001", "300002")[:cameras] for arg in ("--pin", pin)]
        shown = ["--view", view] if view else []
        parent = Program([f"{build}/bin/crivana", "--config", config, "--report-painted", *pins, *shown])
        # Night view paints nothing: there, the picture only has to have come once.
        parent.wait_for(lambda e: e.get("event") == "painted" and len(e["panes"]) == cameras
                        and (view == "night" or all(p > 0 for p in e["panes"])), 40)
        time.sleep(5)
        while not parent.events.empty():
            parent.events.get()
        start = (time.monotonic(), parent.cpu_seconds())
        rates = [[] for _ in range(cameras)]
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            event = parent.wait_for(lambda e: e.get("event") == "painted", 3)
            if event and len(event["panes"]) == cameras:
                for i, rate in enumerate(event["panes"]):
                    rates[i].append(rate)
        end = (time.monotonic(), parent.cpu_seconds())
        cpu = (end[1] - start[1]) / (end[0] - start[0]) * 100
        painted = ", ".join(f"{statistics.mean(r):.1f}" if r else "none" for r in rates)
        what = {None: f"{cameras} camera(s) at 1280x720", "night": "night view asleep, 1 camera",
                "mini": "mini monitor, 1 camera"}[view]
        wanted = "" if view == "night" else " (goal 24)"
        print(f"{what}: painted per pane {painted} fps{wanted}; "
              f"crivana CPU {cpu:.1f} % of one core (goal < {goal} %)")
        parent.stop()
        time.sleep(1)
finally:
    for baby in babies:
        baby.stop()
    server.kill()
