#!/usr/bin/env python3
"""What an idle connection costs crivana-signal before it says anything useful, in plain HTTP and in TLS.

For each count, a fresh server gets that many connections from many loopback addresses (127.0.x.y, at most
the per-client cap from each), each of which sends its first 5 bytes (of an HTTP request, or of a TLS
ClientHello) and then nothing; in the mode "tls-done" each completes its TLS handshake first. Prints the server's resident memory before, with them open (and per
connection), how many the server kept and for how long, and its memory a while after they closed. With
--max-memory-mb the server also gets that budget, and the connections beyond it are refused.

usage: idle_connections.py BUILD [COUNTS=1000,4000,12800] [--after-close S=5] [--max-memory-mb N]
                           [--modes plain,tls,tls-done]
"""
import argparse
import os
import resource
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

PER_ADDRESS = 64  # the server's default cap of connections per client address
FIRST_BYTES = {"plain": b"POST ", "tls": bytes([0x16, 0x03, 0x01, 0x02, 0x00]), "tls-done": b""}


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def source_address(i):
    n = i // PER_ADDRESS + 2  # 127.0.0.2 on
    return f"127.0.{n // 250}.{n % 250 + 2}"


def self_signed(work):
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "1", "-subj", "/CN=localhost", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def wait_until(predicate, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def settled(pid, base, count):
    """Waits until the server holds `count` more descriptors, or holds steady short of it (refusing the rest)."""
    last, steady_since = -1, time.monotonic()
    until = time.monotonic() + 10
    while time.monotonic() < until:
        now = descriptors(pid) - base
        if now >= count:
            return
        if now != last:
            last, steady_since = now, time.monotonic()
        elif time.monotonic() - steady_since > 0.3:
            return
        time.sleep(0.02)


def run(build, mode, count, after_close, budget_mb, tls_files):
    args = [f"{build}/bin/crivana-signal", "--listen", "127.0.0.1:0", "--token", "benchmark0001", "--quiet"]
    if mode.startswith("tls"):
        args += ["--tls-cert", tls_files[0], "--tls-key", tls_files[1]]
    client_tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client_tls.check_hostname = False
    client_tls.verify_mode = ssl.CERT_NONE
    if budget_mb:
        args += ["--max-memory-mb", str(budget_mb)]
    server = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        listening = server.stdout.readline().decode()  # "... listening on http://127.0.0.1:PORT/signal.php"
        if "listening on" not in listening:
            sys.exit(f"idle_connections: the server did not start: {listening!r}")
        port = int(listening.rsplit(":", 1)[1].split("/")[0])
        time.sleep(0.3)
        base_rss, base_fds = rss_kb(server.pid), descriptors(server.pid)
        sockets = []
        opened_at = time.monotonic()
        for i in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind((source_address(i), 0))
            try:
                s.connect(("127.0.0.1", port))
                if mode == "tls-done":
                    s.settimeout(5)
                    s = client_tls.wrap_socket(s)
                else:
                    s.sendall(FIRST_BYTES[mode])
            except OSError:
                pass
            sockets.append(s)
        # Counted once the server holds them all (or refused what it would not hold).
        settled(server.pid, base_fds, count)
        time.sleep(0.3)
        open_rss = rss_kb(server.pid)
        kept = descriptors(server.pid) - base_fds
        # How long the server keeps them: until it closes them itself, or 40 s.
        wait_until(lambda: descriptors(server.pid) - base_fds <= 0, 40)
        held_for = time.monotonic() - opened_at
        still = descriptors(server.pid) - base_fds
        for s in sockets:
            s.close()
        wait_until(lambda: descriptors(server.pid) - base_fds <= 0, 10)
        time.sleep(after_close)
        closed_rss = rss_kb(server.pid)
        per = (open_rss - base_rss) / max(kept, 1)
        held = f"still open after {held_for:.0f} s" if still > 0 else f"closed by the server within {held_for:.1f} s"
        print(f"{mode:5} {count:6} connections: server kept {kept:6} ({held}); RSS {base_rss / 1024:7.1f} MB -> "
              f"{open_rss / 1024:7.1f} MB open, {per:6.1f} KB a connection; {closed_rss / 1024:7.1f} MB "
              f"{after_close:.0f} s after they closed", flush=True)
    finally:
        server.terminate()
        server.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("counts", nargs="?", default="1000,4000,12800")
    parser.add_argument("--after-close", type=float, default=5)
    parser.add_argument("--max-memory-mb", type=int, default=0)
    parser.add_argument("--modes", default="plain,tls")
    options = parser.parse_args()
    counts = [int(c) for c in options.counts.split(",")]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if max(counts) + 100 > hard:
        sys.exit(f"idle_connections: {max(counts)} connections need more than {hard} descriptors")
    work = tempfile.mkdtemp(prefix="crivana-idle-")
    tls_files = self_signed(work)
    try:
        for mode in options.modes.split(","):
            for count in counts:
                run(options.build, mode, count, options.after_close, options.max_memory_mb, tls_files)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
