#!/usr/bin/env python3
"""A CalDAV calendar on 127.0.0.1 that answers as a broken or malicious
server would, for the upload's tests.

    hostile_caldav_server.py LOG BEHAVIOUR [ARGUMENT...]

It listens on a free port, writes "port N" as the first line of LOG, then
one line per request: "METHOD PATH IF-MATCH" ("-" for no If-Match). The
collection (any path ending in "/") is a calendar taking every kind of
component. It ends by itself after LIFETIME seconds.

Behaviours:
  put STATUS [RETRY-AFTER]      every PUT answered STATUS, with Retry-After
  put-once STATUS RETRY-AFTER   the first PUT of each resource answered so,
                                the next ones 201
  put-but-every STATUS K        every PUT answered STATUS but those of each
                                K-th resource (in the order first seen), 201
  echo-authorization            every PUT answered 403 with the request's
                                Authorization header and a CSI (0x9B) in
                                its reason phrase
  endless-propfind              the collection's PROPFIND answered with a
                                body that does not end; "sent N" is logged
                                once the client stops reading
  etag VALUE                    every resource is there, GET gives ETag
                                VALUE, a PUT with If-Match VALUE 204
  listed-etag VALUE NAME        a Depth 1 PROPFIND lists the resource NAME
                                with getetag VALUE; DELETE 204
"""

import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Long enough for any test, short enough that a server left behind by a
# killed test goes soon.
LIFETIME = 120
# The endless body stops here: far past the client's 1 MiB, yet bounded.
ENDLESS_LIMIT = 256 << 20
ENDLESS_CHUNK = 64 << 10

COLLECTION = (
    '<?xml version="1.0" encoding="utf-8"?>'
    '<d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav">'
    "<d:response><d:href>{href}</d:href><d:propstat><d:prop>"
    "<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>"
    "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
    "{members}</d:multistatus>"
)
MEMBER = (
    "<d:response><d:href>{href}</d:href><d:propstat><d:prop>"
    "<d:getetag>{etag}</d:getetag>"
    "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
)


LOG = None
LOCK = threading.Lock()


def record(line):
    with LOCK:
        LOG.write(line + "\n")
        LOG.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    behaviour = []
    put_seen = []

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=(), reason=None):
        self.send_response(status, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def begin(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        record(f"{self.command} {self.path} {self.headers.get('If-Match') or '-'}")
        return self.behaviour[0], self.behaviour[1:]

    def do_PROPFIND(self):
        kind, args = self.begin()
        if kind == "endless-propfind":
            return self.endless()
        members = ""
        if kind == "listed-etag" and self.headers.get("Depth") == "1":
            members = MEMBER.format(href=self.path + args[1], etag=args[0])
        body = COLLECTION.format(href=self.path, members=members).encode()
        self.answer(207, body, [("Content-Type", "application/xml; charset=utf-8")])

    def endless(self):
        self.send_response(207)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(1 << 40))
        self.end_headers()
        chunk = b"<d:multistatus xmlns:d='DAV:'>" + b" " * ENDLESS_CHUNK
        sent = 0
        try:
            while sent < ENDLESS_LIMIT:
                self.wfile.write(chunk)
                sent += len(chunk)
        except OSError:
            pass
        record(f"sent {sent}")
        self.close_connection = True

    def do_PUT(self):
        kind, args = self.begin()
        if kind == "put":
            headers = [("Retry-After", args[1])] if len(args) > 1 else []
            return self.answer(int(args[0]), headers=headers)
        with LOCK:
            first = self.path not in self.put_seen
            if first:
                self.put_seen.append(self.path)
            position = self.put_seen.index(self.path) + 1
        if kind == "put-once":
            if first:
                return self.answer(int(args[0]), headers=[("Retry-After", args[1])])
            return self.answer(201)
        if kind == "put-but-every":
            return self.answer(201 if position % int(args[1]) == 0 else int(args[0]))
        if kind == "echo-authorization":
            echoed = f"Forbidden {self.headers.get('Authorization')} \x9b31m"
            return self.answer(403, reason=echoed)
        if kind == "etag":
            if self.headers.get("If-None-Match") == "*":
                return self.answer(412)
            return self.answer(204 if self.headers.get("If-Match") == args[0] else 412)
        self.answer(201)

    def do_GET(self):
        kind, args = self.begin()
        if kind == "etag":
            return self.answer(200, b"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", [("ETag", args[0])])
        self.answer(404)

    def do_DELETE(self):
        self.begin()
        self.answer(204)


def main():
    global LOG
    log_path, behaviour = sys.argv[1], sys.argv[2:]
    Handler.behaviour = behaviour
    LOG = open(log_path, "a", encoding="latin-1")
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    record(f"port {server.server_address[1]}")
    threading.Timer(LIFETIME, lambda: os._exit(0)).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
