"""A loopback file server for the download manager's tests: ranged answers
(206, 200 for servers that ignore ranges, 416), validators (ETag and
Last-Modified honoured through If-Range), Content-Disposition names,
redirects, slow, stalling and early-closing bodies. Every answer carries a
Content-Length (WinHTTP under Wine cuts bodies that end with the connection).

Files are registered by path; each request is recorded with its headers so a
test can assert exactly what the client sent."""

import http.server
import re
import socketserver
import threading
import time


class File:
    def __init__(self, data, etag=None, last_modified=None, disposition=None, ranges=True,
                 chunk=65536, delay=0.0, stall_after=None, close_after=None, status=None):
        self.data = data
        self.etag = etag
        self.last_modified = last_modified
        self.disposition = disposition
        self.ranges = ranges            # False: always the whole file with 200
        self.chunk = chunk
        self.delay = delay              # seconds between chunks
        self.stall_after = stall_after  # bytes sent, then silence (until the test ends)
        self.close_after = close_after  # bytes sent, then the connection is closed
        self.status = status            # a fixed status instead of a file


class Server:
    def __init__(self, tls_context=None):
        self.files = {}
        self.redirects = {}  # path -> location
        self.requests = []
        self.lock = threading.Lock()
        self.stop_event = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def do_GET(self):
                outer._serve(self)

        class TCP(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.httpd = TCP(("127.0.0.1", 0), Handler)
        if tls_context is not None:
            self.httpd.socket = tls_context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path, scheme="http"):
        return f"{scheme}://127.0.0.1:{self.port}{path}"

    def close(self):
        self.stop_event.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def seen(self, path):
        with self.lock:
            return [r for r in self.requests if r["path"] == path]

    def _serve(self, h):
        with self.lock:
            self.requests.append({"path": h.path, "headers": {k.lower(): v for k, v in h.headers.items()},
                                  "raw_headers": list(h.headers.items())})
        if h.path in self.redirects:
            h.send_response(302)
            h.send_header("Location", self.redirects[h.path])
            h.send_header("Content-Length", "0")
            h.end_headers()
            return
        f = self.files.get(h.path)
        if f is None:
            return self._plain(h, 404, b"not found")
        if f.status:
            return self._plain(h, f.status, b"fixed status")
        data = f.data
        start = 0
        status = 200
        rng = h.headers.get("Range")
        if_range = h.headers.get("If-Range")
        if rng and f.ranges and if_range is not None and if_range not in (f.etag, f.last_modified):
            rng = None  # a changed file: the whole new one
        m = re.fullmatch(r"bytes=(\d+)-", rng or "")
        if f.ranges and m:
            start = int(m.group(1))
            if start >= len(data):
                h.send_response(416)
                h.send_header("Content-Range", f"bytes */{len(data)}")
                h.send_header("Content-Length", "0")
                h.end_headers()
                return
            status = 206
        body = data[start:]
        h.send_response(status)
        h.send_header("Content-Length", str(len(body)))
        if status == 206:
            h.send_header("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")
        if f.ranges:
            h.send_header("Accept-Ranges", "bytes")
        if f.etag:
            h.send_header("ETag", f.etag)
        if f.last_modified:
            h.send_header("Last-Modified", f.last_modified)
        if f.disposition:
            h.send_header("Content-Disposition", f.disposition)
        h.end_headers()
        sent = 0
        try:
            while sent < len(body):
                limit = len(body)
                if f.stall_after is not None:
                    limit = min(limit, max(f.stall_after - start, 0))
                if f.close_after is not None:
                    limit = min(limit, max(f.close_after - start, 0))
                if sent >= limit:
                    if f.close_after is not None and start + sent >= f.close_after:
                        h.wfile.flush()
                        h.close_connection = True
                        h.connection.shutdown(2)
                        return
                    self.stop_event.wait(60)  # stalled
                    return
                n = min(f.chunk, limit - sent)
                h.wfile.write(body[sent:sent + n])
                h.wfile.flush()
                sent += n
                if f.delay:
                    time.sleep(f.delay)
        except (BrokenPipeError, ConnectionResetError, OSError):
            pass

    def _plain(self, h, status, body):
        h.send_response(status)
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        h.wfile.write(body)
