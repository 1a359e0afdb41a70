#!/usr/bin/env python3
"""Pictures back after outages of the baby station's network, over the range of lengths a home sees.

Run inside the network namespace of tests/support/in_netns.sh, as root (scripts/bench outage does
that). The baby station runs as a user of its own so that one routing rule cuts it off: either its
whole network ("all": the server too) or only the path to the parent ("media": signaling stays up).
For each length, the time from the network's return to pictures again at the parent.

  outage_bench.py BUILD [LENGTHS=5,8,12,18,25,30,40,60,90] [MODES=media,all] [LOGS]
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
lengths = [int(x) for x in (sys.argv[2] if len(sys.argv) > 2 else "5,8,12,18,25,30,40,60,90").split(",")]
modes = (sys.argv[3] if len(sys.argv) > 3 else "media,all").split(",")
logs = sys.argv[4] if len(sys.argv) > 4 else None
work = tempfile.mkdtemp(prefix="crivana-outage-")
os.chmod(work, 0o777)
port = 20000 + os.getpid() % 20000
token = os.path.join(work, "token")
with open(token, "w") as f:
    f.write("outagetoken01\n")
config = os.path.join(work, "station.conf")
with open(config, "w") as f:
    f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken=outagetoken01\n[ice]\nstun_urls=\n")
os.chmod(config, 0o644)
BABY_USER, PARENT_USER = 4242, 4343
# A media cut is cut both ways, as a dead Wi-Fi is: each station's packets to the other's address.
RULES = {"all": [["uidrange", f"{BABY_USER}-{BABY_USER}"]],
         "media": [["uidrange", f"{user}-{user}", "to", "10.201.0.0/24"] for user in (BABY_USER, PARENT_USER)]}


class Program:
    def __init__(self, args, home, user, log_name):
        os.makedirs(home, exist_ok=True)
        os.chown(home, user, user)
        args = ["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups", *args]
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        stderr = subprocess.DEVNULL
        if logs:
            environment["QT_LOGGING_RULES"] = "crivana.debug=true"
            environment["QT_MESSAGE_PATTERN"] = "%{time hh:mm:ss.zzz} %{message}"
            stderr = open(os.path.join(logs, log_name), "w")
        self.events = queue.Queue()
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=stderr, env=environment, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            try:
                self.events.put((time.monotonic(), json.loads(line)))
            except ValueError:
                pass

    def drain(self):
        while not self.events.empty():
            self.events.get()

    def wait_for(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                stamp, event = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if predicate(event):
                return stamp
        return None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(2)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()


def mark(text):
    print(time.strftime("%H:%M:%S"), text, flush=True)


def main():
    server = subprocess.Popen([f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{port}", "--token-file", token,
                               "--quiet"])
    time.sleep(0.5)
    baby = Program([f"{build}/bin/crivana-baby", "--headless", "--test-source", "--config", config, "--pin", "100005"],
                   os.path.join(work, "babyhome"), BABY_USER, "baby.log")
    baby.wait_for(lambda e: e.get("event") == "pin", 20)
    total = sum(lengths) * len(modes) + 60 * len(lengths) * len(modes) + 60
    parent = Program([f"{build}/bin/crivana-watch", "--pin", "100005", "--config", config, "--duration", str(total),
                      "--frames-every", "100"], os.path.join(work, "parent"), PARENT_USER, "parent.log")
    if not parent.wait_for(lambda e: e.get("event") == "firstFrame", 30):
        sys.exit("no first picture")
    flowing = lambda e: e.get("event") == "frames" and e.get("perSecond", 0) > 0
    results = {}
    try:
        for mode in modes:
            for seconds in lengths:
                # Pictures steady before each cut.
                parent.drain()
                parent.wait_for(flowing, 60)
                time.sleep(3)
                for rule in RULES[mode]:
                    subprocess.run(["ip", "rule", "add", "pref", "10", *rule, "prohibit"], check=True)
                mark(f"cut {mode} for {seconds} s")
                time.sleep(seconds)
                for rule in RULES[mode]:
                    subprocess.run(["ip", "rule", "del", "pref", "10", *rule, "prohibit"], check=True)
                restored = time.monotonic()
                mark(f"back {mode} after {seconds} s")
                parent.drain()
                back = parent.wait_for(flowing, 60)
                delay = (back - restored) * 1000 if back else float("inf")
                results.setdefault(mode, []).append((seconds, delay))
                print(f"  {mode} {seconds:3d} s outage: pictures again {delay:.0f} ms after the network returned",
                      flush=True)
    finally:
        parent.stop()
        baby.stop()
        server.kill()
    for mode, rows in results.items():
        delays = [d for _, d in rows]
        worst = max(rows, key=lambda r: r[1])
        print(f"{mode}: median {statistics.median(delays):.0f} ms, worst {worst[1]:.0f} ms (a {worst[0]} s outage), "
              f"{sum(d <= 1000 for d in delays)} of {len(delays)} within 1 s (goal: all)")


main()
