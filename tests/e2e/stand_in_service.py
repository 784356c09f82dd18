#!/usr/bin/env python3
"""A stand-in for the web service: answers every GET with a tiny HTML page and logs
each request's path and query, one line each, to a file.

    stand_in_service.py PORT LOGFILE
"""
import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    log_path = None

    def do_GET(self):
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        body = ("<!doctype html><html><head><meta charset=\"utf-8\"><title>Stand-in</title></head>"
                "<body><p>stand-in page " + self.path.replace("<", "&lt;") + "</p></body></html>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    port, log_path = int(sys.argv[1]), sys.argv[2]
    Handler.log_path = log_path
    open(log_path, "a").close()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.allow_reuse_address = True
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
