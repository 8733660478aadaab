#!/usr/bin/python3
"""A mail server for the tests, on 127.0.0.1 and a port the system chooses.

Every message it accepts goes into DIR as msg-N.eml (the bytes as received) and msg-N.env (EHLO
name, envelope, whether the session was encrypted and who logged in, one "key=value" a line); every
AUTH attempt is appended to DIR/auth.log with whether TLS was on at the time. The port is written
to DIR/port once it listens.

Modes: normal (STARTTLS on offer when --tls), notls (never offers STARTTLS), silent (accepts the
connection and never says a word), garbage (greets, then answers EHLO with junk and hangs up),
hangup (takes the message, then closes the connection without answering it), midway (says yes to
everything, then closes the connection a few bytes into the message).
--tls makes a self-signed certificate in DIR with openssl.
"""
import argparse
import asyncio
import os
import ssl
import subprocess

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def write_atomically(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.rename(tmp, path)


class Handler:
    def __init__(self, folder, hangup=False):
        self.folder = folder
        self.hangup = hangup
        self.count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return responses

    async def handle_DATA(self, server, session, envelope):
        if self.hangup:
            server.transport.close()  # the whole message came, and no answer ever will
            return "421 closing"
        self.count += 1
        base = os.path.join(self.folder, "msg-%d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        lines = ["ehlo=%s" % session.host_name, "from=%s" % envelope.mail_from]
        lines += ["rcpt=%s" % r for r in envelope.rcpt_tos]
        lines.append("tls=%d" % (1 if session.ssl is not None else 0))
        login = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else ""
        lines.append("login=%s" % login)
        write_atomically(base + ".env", ("\n".join(lines) + "\n").encode())
        return "250 OK"


def make_authenticator(folder, user, password):
    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user and \
            auth_data.password.decode() == password
        with open(os.path.join(folder, "auth.log"), "a") as f:
            f.write("%s %s tls=%d ok=%d\n" % (mechanism, auth_data.login.decode() if isinstance(
                auth_data, LoginPassword) else "?", 1 if session.ssl is not None else 0, 1 if ok else 0))
        return AuthResult(success=ok, auth_data=auth_data)
    return authenticator


async def silent(reader, writer):
    await asyncio.sleep(3600)


async def midway(reader, writer):
    writer.write(b"220 peer.test\r\n")
    while True:
        line = await reader.readline()
        if not line:
            return
        verb = line[:4].upper()
        if verb == b"DATA":
            writer.write(b"354 go on\r\n")
            await writer.drain()
            await reader.read(10)  # the first bytes of the message, then the line goes dead
            writer.close()
            return
        writer.write(b"250 OK\r\n")
        await writer.drain()


async def garbage(reader, writer):
    writer.write(b"220 peer.test\r\n")
    await reader.readline()
    writer.write(b"\x00\xff not SMTP at all\r\n250")
    await writer.drain()
    writer.close()


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--mode", default="normal", choices=["normal", "notls", "silent", "garbage", "hangup", "midway"])
    p.add_argument("--tls", action="store_true")
    p.add_argument("--auth", default="", help="user:password")
    a = p.parse_args()
    loop = asyncio.get_running_loop()
    if a.mode in ("silent", "garbage", "midway"):
        server = await asyncio.start_server({"silent": silent, "garbage": garbage, "midway": midway}[a.mode],
                                            "127.0.0.1", 0)
    else:
        context = None
        if a.tls and a.mode == "normal":
            cert, key = os.path.join(a.dir, "cert.pem"), os.path.join(a.dir, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                            cert, "-days", "1", "-subj", "/CN=localhost"], check=True, capture_output=True)
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(cert, key)
        user, _, password = a.auth.partition(":")
        handler = Handler(a.dir, hangup=a.mode == "hangup")
        kwargs = dict(tls_context=context, auth_require_tls=False, hostname="peer.test")
        if user:
            kwargs["authenticator"] = make_authenticator(a.dir, user, password)
        server = await loop.create_server(lambda: SMTP(handler, **kwargs), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    write_atomically(os.path.join(a.dir, "port"), str(port).encode())
    async with server:
        await server.serve_forever()


asyncio.run(main())
