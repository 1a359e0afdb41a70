#!/usr/bin/env python3
"""Capture to screen and capture to speaker, and how far sound and picture are apart, at a parent.

The baby station's test source draws the wall-clock time each picture was taken into it
(engine/time_code.h) and clicks at each whole second of the wall clock; the parent reads the time
back from each picture it shows and hears the clicks where it plays its sound. All on one
machine, so both ends read one clock.

- crivana-baby -> crivana-watch: crivana-watch --time-codes prints each picture's capture time as it
  is shown (decoded: the parent's window draws it at its next paint); --play with
  [media] audio_output_file on a pipe: the bench hears each block of sound as the output takes it
  (an output device adds its own buffer after that).
- with Chromium (bench/latency_page.html, when installed): a browser parent reads the code from each
  picture its <video> presents (requestVideoFrameCallback) and hears the clicks in Web Audio at the
  point the graph plays them plus the context's output latency; a browser baby station draws the
  same code into a canvas it sends, and clicks through Web Audio.

Run inside the network namespace of tests/support/in_netns.sh (scripts/bench latency does that).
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

build = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10
wanted = sys.argv[4].split(",") if len(sys.argv) > 4 and sys.argv[4] else None
page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "latency_page.html")
chromium = shutil.which("chromium")
work = tempfile.mkdtemp(prefix="crivana-latency-")
os.chmod(work, 0o755)
port = 20000 + os.getpid() % 20000
page_port = port + 1
token = "benchtoken0001"
played = os.path.join(work, "played.pcm")
os.mkfifo(played)
config = os.path.join(work, "station.conf")
with open(config, "w") as f:
    f.write(f"[signaling]\nendpoint=http://127.0.0.1:{port}/signal.php\ntoken={token}\n[ice]\nstun_urls=\n"
            f"[media]\ntest_sound={os.environ.get('BENCH_TEST_SOUND', 'clicks')}\ntest_time_code=true\naudio_output_file={played}\n"
            f"video_codec={os.environ.get('BENCH_VIDEO_CODEC', 'vp8')}\n")
home = os.path.join(work, "home")
os.makedirs(home)
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
results = queue.Queue()
VERBOSE = bool(os.environ.get("BENCH_VERBOSE"))
packets = None
if os.environ.get("BENCH_PACKETS"):
    import latency_packets
    packets = latency_packets.Packets()


def now_ms():
    return time.time() * 1000.0


def pct(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


homes = iter(range(1, 1000000))


class Program:
    """A station whose JSON lines are kept as they arrive."""

    def __init__(self, args, home):
        self.events = queue.Queue()
        home += f".{next(homes)}"  # a station of its own, remembering no other
        os.makedirs(home, exist_ok=True)
        environment = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment,
                                        text=True)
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

    def drain(self):
        while True:
            try:
                yield self.events.get_nowait()
            except queue.Empty:
                return

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(2)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()


class Clicks:
    """Hears the clicks in the sound the parent plays into the pipe (S16LE, 48 kHz, stereo): each
    block is written as it is played, so a sample's time is the block's arrival plus its place."""

    RATE = 48000
    LOUD, QUIET = 8000, 2000

    def __init__(self, path):
        self.onsets = []  # ms of the wall clock
        self.blocks = 0
        self.listening = False
        self._quiet_since = None
        threading.Thread(target=self._read, args=(path,), daemon=True).start()

    def _read(self, path):
        import array
        fd = os.open(path, os.O_RDONLY)
        rest = b""
        while True:
            chunk = os.read(fd, 1 << 20)
            arrived = now_ms()
            if not chunk:  # the parent ended; the next one opens the pipe again
                os.close(fd)
                fd = os.open(path, os.O_RDONLY)
                rest = b""
                continue
            data = rest + chunk
            usable = len(data) - len(data) % 4
            rest = data[usable:]
            samples = array.array("h", data[:usable])
            self.blocks += 1
            if not self.listening:
                continue
            frames = len(samples) // 2
            for i in range(frames):
                level = abs(samples[2 * i])
                at = arrived + i * 1000.0 / self.RATE
                if level >= self.LOUD:
                    if self._quiet_since is not None and at - self._quiet_since > 500:
                        self.onsets.append(at)
                    self._quiet_since = None
                elif level < self.QUIET and self._quiet_since is None:
                    self._quiet_since = at

    def latencies(self):
        # A click goes out at each whole second; one heard less than a second later.
        return [onset % 1000.0 for onset in self.onsets]


class Noise:
    """How late this machine wakes a sleeper of 2 ms, while the pairs run."""

    def __init__(self):
        self.late = []
        self.running = True
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while self.running:
            start = time.monotonic()
            time.sleep(0.002)
            self.late.append((time.monotonic() - start) * 1000.0 - 2.0)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


Pages = page_relay.relay(page, results, port)


class Browser:
    def __init__(self, role, pin):
        self.profile = tempfile.mkdtemp(dir=work)
        url = f"http://127.0.0.1:{page_port}/?role={role}&pin={pin}&token={token}"
        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required",
             f"--user-data-dir={self.profile}", url] + os.environ.get("BENCH_CHROMIUM_FLAGS", "").split(),
            stdout=subprocess.DEVNULL, stderr=self._log(role), env=env)

    @staticmethod
    def _log(role):
        folder = os.environ.get("BENCH_CHROMIUM_LOGS")
        if not folder:
            return subprocess.DEVNULL
        return open(os.path.join(folder, f"{role}-{time.time():.0f}.log"), "w")

    def stop(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def baby(pin):
    # A station of its own each time: a baby station keeps its place in a room for a while after it ends.
    station = Program([f"{build}/bin/crivana-baby", "--headless", "--test-source", "--config", config, "--pin", pin],
                      os.path.join(work, "baby" + pin))
    if not station.wait_for(lambda e: e.get("event") == "pin"):
        print(f"  crivana-baby for {pin} did not start", file=sys.stderr)
    return station


def watch_ours(pin, clicks):
    """crivana-watch for `seconds` after its first picture: (capture-to-screen list, unreadable count)."""
    parent = Program([f"{build}/bin/crivana-watch", "--pin", pin, "--config", config, "--play", "--time-codes"],
                     os.path.join(work, "parent" + pin))
    seen = []
    if not parent.wait_for(lambda e: seen.append(e) or e.get("event") in ("firstFrame", "error"), 40) or \
            seen[-1].get("event") != "firstFrame":
        print(f"  crivana-watch for {pin}: no picture; {[e for e in seen if e.get('event') != 'frames'][-6:]}", file=sys.stderr)
        parent.stop()
        return None
    time.sleep(3)  # past the first key frames and the jitter buffers' settling
    list(parent.drain())
    if packets:
        packets.clear()
    clicks.onsets.clear()
    clicks.listening = True
    time.sleep(seconds)
    clicks.listening = False
    pictures, unreadable = [], 0
    for event in parent.drain():
        if event.get("event") == "timeCode":
            if "captured" in event:
                pictures.append(event["shown"] - event["captured"])
            else:
                unreadable += 1
    parent.stop()
    return pictures, unreadable, clicks.latencies(), {
        "note": "screen: decoded, before the window's paint; speaker: as the output takes it"}


def watch_browser(pin):
    """A Chromium parent for `seconds` after its first picture."""
    while not results.empty():
        results.get_nowait()
    parent = Browser("parent", pin)
    pictures, sounds, unreadable, info = [], [], 0, {}
    deadline = time.monotonic() + 40 + seconds + 3
    started = None
    counting = False
    snapshots = []
    try:
        while time.monotonic() < deadline:
            try:
                result = results.get(timeout=1)
            except queue.Empty:
                continue
            if "error" in result:
                print(f"  browser {result.get('role')}: {result['error']}", file=sys.stderr)
                continue
            if "babyClock" in result:
                if VERBOSE:
                    print(f"  browser baby clock {result['babyClock']}, received {now_ms():.0f}", file=sys.stderr)
                continue
            if started is None and result.get("pictures"):
                started = time.monotonic()
                deadline = started + 3 + seconds
            if started is None or time.monotonic() - started < 3:
                continue
            if packets and not counting:
                packets.clear()
            counting = True
            pictures += [shown - captured for captured, shown in result.get("pictures", [])]
            sounds += [onset % 1000.0 for onset in result.get("clicks", [])]
            unreadable += result.get("unreadable", 0)
            info = result.get("info", info)
            if result.get("stats"):
                snapshots.append(result["stats"])
    finally:
        parent.stop()
    if not pictures:
        return None
    return pictures, unreadable, sounds, dict(info, receiver=held(snapshots))


def held(snapshots):
    """What a browser parent's receivers say about the measured seconds: the mean hold of its
    jitter buffers (and what they aimed at), decoding, and how far apart it plays sound and picture
    on the sender's clock."""
    if len(snapshots) < 2:
        return {}
    first, last = snapshots[0], snapshots[-1]
    out = {}

    def per(kind, total, count, scale=1000.0):
        a, b = first.get(f"inbound-rtp:{kind}", {}), last.get(f"inbound-rtp:{kind}", {})
        if total not in b or count not in b:
            return None
        n = b[count] - a.get(count, 0)
        return scale * (b[total] - a.get(total, 0)) / n if n > 0 else None

    for kind in ("video", "audio"):
        out[kind] = {
            "held": per(kind, "jitterBufferDelay", "jitterBufferEmittedCount"),
            "target": per(kind, "jitterBufferTargetDelay", "jitterBufferEmittedCount"),
            "minimum": per(kind, "jitterBufferMinimumDelay", "jitterBufferEmittedCount"),
            "jitter": 1000.0 * last.get(f"inbound-rtp:{kind}", {}).get("jitter", 0),
        }
    video = out["video"]
    video["decode"] = per("video", "totalDecodeTime", "framesDecoded")
    video["processing"] = per("video", "totalProcessingDelay", "framesDecoded")
    video["assembly"] = per("video", "totalAssemblyTime", "framesAssembledFromMultiplePackets")
    video["packets per frame"] = per("video", "packetsReceived", "framesReceived", 1.0)
    video["bytes per frame"] = per("video", "bytesReceived", "framesReceived", 1.0)
    audio = out["audio"]
    a, b = first.get("inbound-rtp:audio", {}), last.get("inbound-rtp:audio", {})
    samples = b.get("totalSamplesReceived", 0) - a.get("totalSamplesReceived", 0)
    for key in ("concealedSamples", "insertedSamplesForDeceleration", "removedSamplesForAcceleration"):
        audio[key] = (b.get(key, 0) - a.get(key, 0)) / samples if samples > 0 else None
    a, b = first.get("media-playout:audio", {}), last.get("media-playout:audio", {})
    played = b.get("totalSamplesCount", 0) - a.get("totalSamplesCount", 0)
    audio["output"] = 1000.0 * (b.get("totalPlayoutDelay", 0) - a.get("totalPlayoutDelay", 0)) / played \
        if played > 0 else None
    last_video = last.get("inbound-rtp:video", {})
    video["size"] = f"{last_video.get('frameWidth')}x{last_video.get('frameHeight')}@{last_video.get('framesPerSecond')}"
    video["codec"] = last_video.get("codec")
    offsets = []
    for snapshot in snapshots:
        a = snapshot.get("inbound-rtp:audio", {}).get("estimatedPlayoutTimestamp")
        v = snapshot.get("inbound-rtp:video", {}).get("estimatedPlayoutTimestamp")
        if a and v:
            offsets.append(v - a)
    out["sound behind picture on the sender's clock"] = statistics.median(offsets) if offsets else None
    return out


def runs_of(start_baby, watch):
    """`runs` sessions, each with a new baby station and parent: the sound's delay is set when a
    connection starts (where the clicks fall in the capture blocks and packets, how the jitter
    buffer first places the packets), so one long session is one sample of it."""
    pictures, unreadable, sounds, note, receivers = [], 0, [], "", []
    for run in range(runs):
        pin = str(400001 + run)
        station = start_baby(pin)
        measured = watch(pin)
        station.stop()
        if not measured:
            continue
        if VERBOSE:
            print(f"  session {run + 1}: picture median {statistics.median(measured[0]):.1f} ms, "
                  f"sound {', '.join(f'{x:.0f}' for x in measured[2])} ms", file=sys.stderr)
            if packets:
                for line in packets.summary():
                    print(f"    {line}", file=sys.stderr)
            if len(measured) > 3 and measured[3].get("receiver"):
                print(f"    receiver: {json.dumps(measured[3]['receiver'], default=str)}", file=sys.stderr)
        pictures += measured[0]
        unreadable += measured[1]
        sounds += measured[2]
        if len(measured) > 3:
            note = measured[3].get("note", note)
            if measured[3].get("receiver"):
                receivers.append(measured[3]["receiver"])
    return (pictures, unreadable, sounds, {"note": note, "receivers": receivers}) if pictures else None


class BrowserBaby:
    def __init__(self, pin):
        self.browser = Browser("baby", pin)
        time.sleep(3)

    def stop(self):
        self.browser.stop()


def summary(values, unit="ms"):
    if not values:
        return "none"
    return f"median {statistics.median(values):6.1f} {unit}, p90 {pct(values, 90):6.1f} {unit} ({len(values)})"


rows = []


def report(name, measured, note=""):
    if not measured:
        rows.append((name, None, None, None, note or "no pictures"))
        return
    pictures, unreadable, sounds = measured[:3]
    offset = None
    if pictures and sounds:
        offset = statistics.median(sounds) - statistics.median(pictures)
    receivers = measured[3].get("receivers") if len(measured) > 3 else None
    if receivers:
        note += "\n  " + receiver_line(receivers)
    rows.append((name, pictures, sounds, offset, (f"{unreadable} pictures unreadable; " if unreadable else "") + note))


def receiver_line(receivers):
    """A browser parent's own account, averaged over the sessions."""
    def mean(kind, key):
        values = [r[kind][key] for r in receivers if r.get(kind, {}).get(key) is not None]
        return statistics.mean(values) if values else float("nan")

    offsets = [r["sound behind picture on the sender's clock"] for r in receivers
               if r.get("sound behind picture on the sender's clock") is not None]
    video = receivers[-1].get("video", {})
    return (f"browser parent: pictures held {mean('video', 'held'):.1f} ms in its jitter buffer (target "
            f"{mean('video', 'target'):.1f}, minimum {mean('video', 'minimum'):.1f}), received to decoded "
            f"{mean('video', 'processing'):.1f} ms (decoding {mean('video', 'decode'):.1f}), "
            f"{mean('video', 'packets per frame'):.1f} packets of {mean('video', 'bytes per frame') / 1000:.1f} kB a "
            f"picture, {video.get('size')} {video.get('codec')}; sound held {mean('audio', 'held'):.1f} ms (target "
            f"{mean('audio', 'target'):.1f}, minimum {mean('audio', 'minimum'):.1f}), jitter audio "
            f"{mean('audio', 'jitter'):.1f} video {mean('video', 'jitter'):.1f} ms; it plays sound "
            f"{statistics.median(offsets) if offsets else float('nan'):.1f} ms behind picture by the sender's clock")


def print_rows(noise, loads):
    print(f"capture to screen and to speaker, {runs} sessions of {seconds:.0f} s a pair; load average {loads[0]} before, "
          f"{loads[1]} after ({os.cpu_count()} cores)")
    print(f"machine noise: a 2 ms sleep woke late by median {statistics.median(noise):.2f} ms, "
          f"p90 {pct(noise, 90):.2f} ms, p99 {pct(noise, 99):.2f} ms")
    for name, pictures, sounds, offset, note in rows:
        print(f"{name}:")
        print(f"  capture to screen:  {summary(pictures or [])}")
        print(f"  capture to speaker: {summary(sounds or [])}")
        if offset is not None:
            where = "behind" if offset >= 0 else "ahead of"
            rule = -45 <= offset <= 125
            print(f"  sound {abs(offset):.1f} ms {where} the picture (median; in step: at most 45 ms ahead, "
                  f"125 ms behind: {'yes' if rule else 'NO'})")
        if note:
            print(f"  {note}")


server = subprocess.Popen([f"{build}/bin/crivana-signal", "--listen", f"127.0.0.1:{port}", "--token", token,
                           "--quiet", "--joins-per-minute", "1000"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(0.5)
pages = None
try:
    noise = Noise()
    loads = [load()]
    clicks = Clicks(played)
    pairs = ["ours", "ours-browser", "browser-ours", "browsers"] if chromium else ["ours"]
    if wanted:
        pairs = [p for p in pairs if p in wanted]
    if chromium and any(p != "ours" for p in pairs):
        pages = http.server.ThreadingHTTPServer(("127.0.0.1", page_port), Pages)
        pages.handle_error = lambda request, address: None  # a killed browser leaves broken pipes
        threading.Thread(target=pages.serve_forever, daemon=True).start()
    ours_parent = lambda pin: watch_ours(pin, clicks)
    names = {"ours": ("crivana-baby -> crivana-watch", baby, ours_parent),
             "ours-browser": ("crivana-baby -> browser parent", baby, watch_browser),
             "browser-ours": ("browser baby -> crivana-watch", BrowserBaby, ours_parent),
             "browsers": ("browser baby -> browser parent", BrowserBaby, watch_browser)}
    for pair in pairs:
        name, start_baby, watch = names[pair]
        measured = runs_of(start_baby, watch)
        note = measured[3]["note"] if measured else ""
        if measured and start_baby is BrowserBaby:
            # Its sound is its fake microphone's, which knows nothing of the wall clock.
            measured = (measured[0], measured[1], [], measured[3])
            note += "; sound not measured: the browser baby station sends its fake microphone, without clicks"
        report(name, measured, note)
        if VERBOSE:
            print(f"  {pair} done, load {load()}", file=sys.stderr)
    loads.append(load())
    noise.running = False
    print_rows(noise.late, loads)
finally:
    server.kill()
    if pages:
        pages.shutdown()
    shutil.rmtree(work, ignore_errors=True)
