#!/usr/bin/python3
"""An HTTP server for the tests, on 127.0.0.1 and a port the system chooses, that keeps every
posted multipart form: DIR/post-N.path (the request path), DIR/post-N.fields (one line per field in
the order posted: name, content type and transfer encoding separated by "|") and DIR/post-N.<name>
(each field's bytes). It answers "OK". The port is written to DIR/port once it listens.
"""
import email.parser
import email.policy
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
count = 0


def write_atomically(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.rename(tmp, path)


class Handler(BaseHTTPRequestHandler):
    def do_POST(self):
        global count
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        message = email.parser.BytesParser(policy=email.policy.compat32).parsebytes(
            b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
        count += 1
        base = os.path.join(folder, "post-%d" % count)
        lines = []
        for part in message.get_payload():
            name = part.get_param("name", header="content-disposition")
            lines.append("%s|%s|%s" % (name, part.get("Content-Type", ""), part.get("Content-Transfer-Encoding", "")))
            write_atomically(base + "." + name, part.get_payload(decode=True) or b"")
        write_atomically(base + ".fields", ("\n".join(lines) + "\n").encode())
        write_atomically(base + ".path", self.path.encode())
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"OK")

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
write_atomically(os.path.join(folder, "port"), str(server.server_address[1]).encode())
server.serve_forever()
