#!/usr/bin/env python3
"""A small HTTP(S) server for the tests, on 127.0.0.1 only.

It answers requests from a plan (one answer per request, the last one repeated), records each
request (method, path, headers in order, body digest) in a log file before it answers, and can
check a feedback body on its own: Base64-decode it, XOR it with key A, decode UTF-8, parse the
JSON and compare member names, order and values with the plan. It stops by itself after the
planned number of requests or after its lifetime.

usage: https_server.py --plan plan.json --log log.json [--cert c.pem --key k.pem] [--lifetime s]
Prints "PORT <n>" on stdout once it listens.
"""
import argparse, base64, binascii, gzip, hashlib, http.server, json, os, socket, ssl, struct, sys, threading, time


def xor_with_key(data, key):
    n = len(data)
    if n == 0:
        return b""
    stream = (key * (n // len(key) + 1))[:n]
    return (int.from_bytes(data, "little") ^ int.from_bytes(stream, "little")).to_bytes(n, "little")


def check_feedback(body, expected_feedback):
    """Returns "ok" or the first difference found."""
    try:
        ascii_text = body.decode("ascii")
    except UnicodeDecodeError:
        return "body is not ASCII"
    if len(ascii_text) % 4:
        return "body length is not a multiple of 4"
    try:
        raw = base64.b64decode(ascii_text, validate=True)
    except binascii.Error as e:
        return "body is not Base64: %s" % e
    try:
        text = xor_with_key(raw, expected_feedback["key_a"].encode("ascii")).decode("utf-8")
    except UnicodeDecodeError:
        return "scrambled text is not UTF-8"
    try:
        pairs = json.loads(text, object_pairs_hook=lambda p: ("object", p))
    except ValueError as e:
        return "not JSON: %s" % e
    if not isinstance(pairs, tuple):
        return "JSON is not an object"
    members = pairs[1]
    for name, value in members:
        if not isinstance(value, str):
            return "member %r is not a string" % name
    if compact(members) != text:
        return "JSON text is not compact"
    file_member = None
    if members and members[-1][0] == "file":
        file_member = members[-1][1]
        members = members[:-1]
    expected = [tuple(m) for m in expected_feedback["members"]]
    got = [tuple(m) for m in members]
    if got != expected:
        if [m[0] for m in got] != [m[0] for m in expected]:
            return "member names differ: %r" % [m[0] for m in got]
        for g, e in zip(got, expected):
            if g != e:
                return "member %r differs: %r (%d chars) against %r (%d chars)" % (g[0], g[1][:40], len(g[1]), e[1][:40], len(e[1]))
    if "file_path" in expected_feedback:
        if file_member is None:
            return "no file member"
        try:
            archive = base64.b64decode(file_member, validate=True)
        except binascii.Error:
            return "file member is not Base64"
        with open(expected_feedback["file_path"], "rb") as f:
            expected_archive = f.read()
        if archive != expected_archive:
            return "file member differs (%d bytes against %d)" % (len(archive), len(expected_archive))
    elif file_member is not None:
        return "unexpected file member"
    return "ok"


def compact(members):
    return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + json.dumps(v, ensure_ascii=False) for k, v in members) + "}"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def handle_any(self):
        server = self.server
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_size": len(body),
            "body_sha256": hashlib.sha256(body).hexdigest(),
        }
        if len(body) <= 65536:
            entry["body_b64"] = base64.b64encode(body).decode("ascii")
        if "feedback" in server.plan:
            entry["feedback"] = check_feedback(body, server.plan["feedback"])
        server.log.append(entry)
        tmp = server.log_path + ".part"
        with open(tmp, "w") as f:
            json.dump(server.log, f)
        os.replace(tmp, server.log_path)

        answers = server.plan["responses"]
        answer = answers[min(len(server.log) - 1, len(answers) - 1)]
        if answer.get("delay"):
            time.sleep(answer["delay"])
        if answer.get("reset"):
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            os.close(self.connection.detach())  # closing with linger 0 sends a reset
            self.close_connection = True
            return
        payload = base64.b64decode(answer["body_b64"]) if "body_b64" in answer else answer.get("body", "").encode("utf-8")
        if answer.get("gzip"):
            payload = gzip.compress(payload)
        self.send_response(answer.get("status", 200), answer.get("reason"))
        for k, v in answer.get("headers", []):
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(payload)
        self.close_connection = True

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass


class Server(http.server.HTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that gave up or refused our certificate is part of the tests


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--plan", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--lifetime", type=float, default=15.0)
    a = p.parse_args()
    with open(a.plan) as f:
        plan = json.load(f)
    server = Server(("127.0.0.1", 0), Handler)
    server.plan = plan
    server.log = []
    server.log_path = a.log
    server.timeout = 0.2
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    with open(a.log, "w") as f:
        json.dump([], f)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    deadline = time.monotonic() + a.lifetime
    wanted = plan.get("requests", len(plan["responses"]))
    while time.monotonic() < deadline and len(server.log) < wanted:
        server.handle_request()
    server.server_close()


if __name__ == "__main__":
    main()
