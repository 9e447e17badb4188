#!/usr/bin/python3
"""A real SMTP submission server for end-to-end tests, built on aiosmtpd.

Listens on 127.0.0.1 only, offers STARTTLS and requires it before anything
but EHLO/NOOP/QUIT, offers AUTH LOGIN and AUTH PLAIN only after TLS and
requires a login before MAIL. Once listening it prints the port as one line
on standard output.

Every accepted message is stored in the spool folder as NNNN.eml (the DATA
bytes as received, dot-stuffing removed, the final "." line excluded) and
NNNN.json (envelope, session facts and what Python's e-mail parser makes of
the message: header defects, top-level headers, and each leaf part decoded
into NNNN.partK). The JSON file is written last (by rename), so its presence
means the message is complete; both exist before the client sees 250.

The server ends on SIGTERM or SIGINT, when its parent process goes away, and
at the latest after --max-seconds. The password is read from a file and is
never printed or logged.
"""

import argparse
import asyncio
import hmac
import json
import logging
import os
import signal
import ssl
import sys

try:
    import aiosmtpd
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
except ImportError as error:  # the test command installs python3-aiosmtpd
    sys.stderr.write(f"smtpd_server: cannot import aiosmtpd ({error}); install python3-aiosmtpd\n")
    sys.exit(3)

import email
import email.policy


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cert", required=True, help="server certificate (PEM)")
    p.add_argument("--key", required=True, help="server private key (PEM)")
    p.add_argument("--credentials", required=True,
                   help="file: the user name on the first line, the password (bytes) on the second")
    p.add_argument("--spool", required=True, help="folder that receives the messages")
    p.add_argument("--port", type=int, default=0, help="0: a free port chosen by the system")
    p.add_argument("--max-seconds", type=float, default=300, help="ends by itself after this long")
    p.add_argument("--session-timeout", type=float, default=120, help="idle time before a client is dropped")
    p.add_argument("--data-size-limit", type=int, default=64 * 1024 * 1024,
                   help="largest message accepted (bytes, as counted by aiosmtpd)")
    p.add_argument("--parent-pid", type=int, default=0,
                   help="ends when its parent is no longer this process (default: the parent at start)")
    p.add_argument("--reject-rcpt", action="append", default=[],
                   help="a recipient address answered with 550 (may repeat)")
    return p.parse_args()


def read_credentials(path):
    with open(path, "rb") as f:
        raw = f.read()
    user, sep, password = raw.partition(b"\n")
    if not sep:
        raise SystemExit("smtpd_server: the credentials file needs two lines")
    return user.rstrip(b"\r"), password.rstrip(b"\r\n")


def make_authenticator(user, password):
    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and hmac.compare_digest(auth_data.login, user)
              and hmac.compare_digest(auth_data.password, password))
        if not ok:
            # handled=False makes aiosmtpd answer 535 itself; with the default
            # (True) it would send no reply at all.
            return AuthResult(success=False, handled=False)
        # Only the login goes on; the password is kept nowhere.
        return AuthResult(success=True, auth_data=auth_data.login)
    return authenticator


def analyse(data, stem):
    """Python's reading of the message: defects, top-level headers and the
    decoded leaf parts (returned as (file name, bytes) pairs)."""
    reading = {"defects": [], "headers": [], "parts": []}
    payloads = []
    try:
        message = email.message_from_bytes(data, policy=email.policy.default)
        for name, value in message.items():
            reading["headers"].append([name, str(value)])
            for defect in getattr(value, "defects", ()):
                reading["defects"].append(f"header {name}: {type(defect).__name__}: {defect}")
        for index, part in enumerate(message.walk()):
            for defect in part.defects:
                reading["defects"].append(f"part {index}: {type(defect).__name__}: {defect}")
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            name = f"{stem}.part{len(payloads) + 1}"
            reading["parts"].append({
                "content_type": part.get_content_type(),
                "charset": part.get_content_charset() or "",
                "filename": part.get_filename() or "",
                "disposition": part.get_content_disposition() or "",
                "transfer_encoding": str(part.get("Content-Transfer-Encoding", "")),
                "file": name,
                "size": len(payload),
            })
            payloads.append((name, payload))
    except Exception as error:  # a message Python cannot read is a finding, not a crash
        reading["defects"].append(f"parser: {type(error).__name__}: {error}")
    return reading, payloads


class StoringHandler:
    def __init__(self, spool, reject):
        self.spool = spool
        self.reject = {a.lower() for a in reject}
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.reject:
            return "550 5.1.1 Recipient address rejected"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = f"{self.count:04d}"
        data = envelope.original_content
        with open(os.path.join(self.spool, stem + ".eml"), "wb") as f:
            f.write(data)
        reading, payloads = analyse(data, stem)
        for name, payload in payloads:
            with open(os.path.join(self.spool, name), "wb") as f:
                f.write(payload)
        ssl_object = (session.ssl or {}).get("ssl_object")
        # Commands are strict ASCII here (SMTPUTF8 is not offered), so the
        # envelope is plain text. aiosmtpd keeps the null reverse path as "<>".
        sidecar = {
            "mail_from": "" if envelope.mail_from == "<>" else envelope.mail_from,
            "mail_options": envelope.mail_options,
            "rcpt_tos": envelope.rcpt_tos,
            "rcpt_options": envelope.rcpt_options,
            "size": len(data),
            "tls_version": ssl_object.version() if ssl_object else "",
            "helo": session.host_name or "",
            **reading,
        }
        path = os.path.join(self.spool, stem + ".json")
        with open(path + ".tmp", "w", encoding="ascii") as f:
            json.dump(sidecar, f, ensure_ascii=True, indent=1)
        os.replace(path + ".tmp", path)
        return "250 2.0.0 OK queued as " + stem


async def serve(args):
    user, password = read_credentials(args.credentials)
    os.makedirs(args.spool, exist_ok=True)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)

    loop = asyncio.get_running_loop()
    handler = StoringHandler(args.spool, args.reject_rcpt)

    def factory():
        return SMTP(
            handler,
            hostname="localhost",  # no DNS look-up of our own name
            tls_context=context,
            require_starttls=True,
            auth_required=True,
            auth_require_tls=True,
            authenticator=make_authenticator(user, password),
            data_size_limit=args.data_size_limit,
            timeout=args.session_timeout,
            loop=loop,
        )

    server = await loop.create_server(factory, host="127.0.0.1", port=args.port)
    stop = loop.create_future()

    def finish(reason):
        if not stop.done():
            stop.set_result(reason)

    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, finish, sig.name)
    loop.call_later(args.max_seconds, finish, "max-seconds")
    parent = args.parent_pid or os.getppid()

    async def watch_parent():
        while os.getppid() == parent:
            await asyncio.sleep(0.5)
        finish("parent gone")
    watcher = asyncio.ensure_future(watch_parent())

    # Listening already: the parent may connect as soon as it reads this line.
    print(server.sockets[0].getsockname()[1], flush=True)
    reason = await stop
    watcher.cancel()
    server.close()
    if reason == "max-seconds":
        sys.stderr.write(f"smtpd_server: stopped after {args.max_seconds} s\n")


def main():
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr,
                        format="smtpd_server: %(name)s: %(levelname)s: %(message)s")
    # aiosmtpd warns about its own deprecated login_data on every login.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    args = parse_args()
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
