#!/usr/bin/env python3
"""A stand-in for the web service: answers every GET with a tiny HTML page and logs
each request's path and query, one line each, to a file.

    stand_in_service.py PORT LOGFILE [PAGE]

With PAGE, every GET is answered with that file's contents instead ("{path}" in it is
replaced by the request's path and query), a path holding "__e2e_slow" is answered
after a second, and a POST to /__e2e/report appends its
body as one line to LOGFILE + ".reports": pages under test report results there.
Two paths play a misbehaving server: /__e2e/redirect?to=ADDRESS answers 302 to ADDRESS,
and /__e2e/close closes the connection without any response.
/__e2e/attachment?name=NAME&size=N answers N bytes (default 5) as an attachment named
NAME; with &cut=K it closes the connection after K of them, with &endless it sends
without end and no length, about 64 MB a second, and reports how much it sent once
stopped. /__e2e/login?user=U&password=P asks for HTTP Basic
authentication until it gets those credentials, then answers as any other path.
/__e2e/flag?name=N answers 200 once the test has raised flag N (a file LOGFILE +
".flag-N"), 204 before: pages wait on the test's steps with it.
"""
import base64
import http.server
import os
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    log_path = None
    page_path = None

    def do_GET(self):
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        if "__e2e_slow" in self.path:
            time.sleep(1.0)  # a page that takes its time, for what happens while it loads
        if self.path.startswith("/__e2e/close"):
            self.close_connection = True
            return
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query, keep_blank_values=True)
        if self.path.startswith("/__e2e/flag?"):
            raised = os.path.exists(self.log_path + ".flag-" + os.path.basename(query["name"][0]))
            self.send_response(200 if raised else 204)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/__e2e/attachment?"):
            return self.attachment(query)
        if self.path.startswith("/__e2e/login?"):
            credentials = "%s:%s" % (query["user"][0], query["password"][0])
            if self.headers.get("Authorization") != "Basic " + base64.b64encode(credentials.encode()).decode():
                body = b"<!doctype html><title>Login needed</title><p>401"
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="stand-in"')
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
        if self.path.startswith("/__e2e/redirect?"):
            target = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("to", ["/"])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.page_path:
            with open(self.page_path, encoding="utf-8") as f:
                body = f.read().replace("{path}", self.path.replace("<", "%3C")).encode()
        else:
            body = ("<!doctype html><html><head><meta charset=\"utf-8\"><title>Stand-in</title></head>"
                    "<body><p>stand-in page " + self.path.replace("<", "&lt;") + "</p></body></html>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def attachment(self, query):
        size = int(query.get("size", ["5"])[0])
        cut = int(query["cut"][0]) if "cut" in query else None
        name = urllib.parse.quote(query.get("name", ["file.bin"])[0])
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", "attachment; filename*=UTF-8''%s" % name)
        try:
            if "endless" in query:
                self.end_headers()
                chunk = b"e" * 65536
                self.sent = 0
                while True:
                    self.wfile.write(chunk)
                    self.sent += len(chunk)
                    time.sleep(0.001)
            body = (b"%d bytes of %s\n" % (size, name.encode())).ljust(size, b".")[:size]
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(body[:cut] if cut is not None else body)
            self.wfile.flush()
        except OSError:
            if "endless" in query and self.page_path:
                with open(self.log_path + ".reports", "a", encoding="utf-8") as log:
                    log.write('{"endless_sent": %d}\n' % self.sent)
        self.close_connection = True

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        if self.path != "/__e2e/report" or not self.page_path:
            self.send_response(404)
            self.end_headers()
            return
        with open(self.log_path + ".reports", "a", encoding="utf-8") as log:
            log.write(body.replace("\n", " ") + "\n")
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    port, log_path = int(sys.argv[1]), sys.argv[2]
    Handler.log_path = log_path
    Handler.page_path = sys.argv[3] if len(sys.argv) > 3 else None
    open(log_path, "a").close()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.allow_reuse_address = True
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
