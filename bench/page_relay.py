"""The web server a bench's Chromium page talks to: the page itself, /result from it, and signaling
passed on to crivana-signal, so that page and signaling share one origin."""
import http.server
import json
import os
import urllib.error
import urllib.request


def relay(page, results, signal_port):
    """A request handler serving `page`, putting each /result into `results` and passing every other
    POST on to crivana-signal on `signal_port`."""

    class Pages(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            if os.environ.get("BENCH_VERBOSE"):
                super().log_message(*args)

        def _reply(self, status, body, kind="application/json"):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            with open(page, "rb") as f:
                self._reply(200, f.read(), "text/html")

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            if self.path == "/result":
                results.put(json.loads(body))
                return self._reply(200, b"{}")
            request = urllib.request.Request(f"http://127.0.0.1:{signal_port}{self.path}", data=body,
                                             headers={"Content-Type": "application/json"})
            try:
                with urllib.request.urlopen(request, timeout=30) as answer:
                    self._reply(answer.status, answer.read())
            except urllib.error.HTTPError as e:
                self._reply(e.code, e.read())

    return Pages
