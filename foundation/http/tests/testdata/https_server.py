#!/usr/bin/env python3
"""A small HTTP(S) server for the tests, on 127.0.0.1 only.

It answers requests from a plan (one answer per request, the last one repeated), records each
request (method, path, headers in order, body digest) in a log file before it answers, and can
check a feedback body on its own: Base64-decode it, XOR it with key A, decode UTF-8, parse the
JSON and compare member names, order and values with the plan (an expected value of null takes
any value), and look into the archive the body carries ("archive_files": each packed file's name
and text; the archive must hold exactly these files). It stops by itself after the
planned number of requests or after its lifetime.

A plan with "routes" answers by method and path instead: each route ({"method", "path",
"prefix", "answers"}) keeps its own count, answers its answers in turn (the last one repeated)
and is named in the log entry ("route": its index); a request that no route takes gets 404.
Answers may also be "scramble" (XOR with the plan's "key_a", then Base64), "aes" (AES-256-ECB
with the plan's "aes_key", Base64 in lines of 76 characters, made with the openssl command) or
"refuse" (the connection is closed without an answer). With "aes_key" set, a request body that
deciphers with it is logged as "body_plain" (deciphered with the openssl command as well).

With a certificate the server speaks TLS and plain HTTP on the same port: a connection whose
first byte opens a TLS handshake is taken as TLS, any other as plain HTTP.

usage: https_server.py --plan plan.json --log log.json [--cert c.pem --key k.pem] [--lifetime s]
Prints "PORT <n>" on stdout once it listens.
"""
import argparse, base64, binascii, gzip, hashlib, http.server, io, json, os, socket, ssl, struct, sys, threading, time, zipfile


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
    # A null value takes whatever the member of that name at that place holds.
    expected = [g if e[1] is None and g[0] == e[0] else e for g, e in zip(got, expected)] + expected[len(got):]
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
    elif "archive_files" in expected_feedback:
        if file_member is None:
            return "no file member"
        try:
            packed = zipfile.ZipFile(io.BytesIO(base64.b64decode(file_member, validate=True)))
            files = {i.filename: packed.read(i).decode("utf-8", "replace") for i in packed.infolist() if not i.is_dir()}
        except (binascii.Error, zipfile.BadZipFile) as e:
            return "file member is no archive: %s" % e
        if files != expected_feedback["archive_files"]:
            return "archive files differ: %r" % sorted(files)
    elif file_member is not None:
        return "unexpected file member"
    return "ok"


def aes_key_hex(key):
    raw = key.encode("utf-8")[:32]
    return (raw + b"\0" * (32 - len(raw))).hex()


def openssl_aes(data, key, decrypt):
    import subprocess
    args = ["openssl", "enc", "-aes-256-ecb", "-K", aes_key_hex(key), "-nosalt", "-base64"]
    if decrypt:
        args.append("-d")
    done = subprocess.run(args, input=data, capture_output=True)
    if done.returncode != 0:
        return None
    return done.stdout


def aes_answer(payload, key):
    text = openssl_aes(payload, key, False).decode("ascii").replace("\n", "")
    lines = [text[i:i + 76] for i in range(0, len(text), 76)]
    return "\r\n".join(lines).encode("ascii")


def aes_request_plain(body, key):
    try:
        text = body.decode("ascii").replace("\r", "").replace("\n", "")
    except UnicodeDecodeError:
        return None
    if not text:
        return None
    wrapped = "\n".join(text[i:i + 64] for i in range(0, len(text), 64)) + "\n"
    plain = openssl_aes(wrapped.encode("ascii"), key, True)
    try:
        return plain.decode("utf-8") if plain is not None else None
    except UnicodeDecodeError:
        return None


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
        if server.plan.get("aes_key") and body:
            plain = aes_request_plain(body, server.plan["aes_key"])
            if plain is not None:
                entry["body_plain"] = plain
        answer = None
        if "routes" in server.plan:
            route_path = self.path.split("?", 1)[0]
            for index, route in enumerate(server.plan["routes"]):
                if route.get("method", self.command) != self.command:
                    continue
                if route["path"] != route_path and not (route.get("prefix") and route_path.startswith(route["path"])):
                    continue
                count = server.route_counts.get(index, 0)
                server.route_counts[index] = count + 1
                answer = route["answers"][min(count, len(route["answers"]) - 1)]
                entry["route"] = index
                break
            if answer is None:
                answer = {"status": 404, "body": "no route"}
        server.log.append(entry)
        tmp = server.log_path + ".part"
        with open(tmp, "w") as f:
            json.dump(server.log, f)
        os.replace(tmp, server.log_path)

        if answer is None:
            answers = server.plan["responses"]
            answer = answers[min(len(server.log) - 1, len(answers) - 1)]
        if answer.get("delay"):
            time.sleep(answer["delay"])
        if answer.get("reset"):
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            os.close(self.connection.detach())  # closing with linger 0 sends a reset
            self.close_connection = True
            return
        if answer.get("refuse"):
            self.connection.close()
            self.close_connection = True
            return
        payload = base64.b64decode(answer["body_b64"]) if "body_b64" in answer else answer.get("body", "").encode("utf-8")
        if answer.get("scramble"):
            payload = base64.b64encode(xor_with_key(payload, server.plan["key_a"].encode("ascii")))
        if answer.get("aes"):
            payload = aes_answer(payload, server.plan["aes_key"])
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
    tls_context = None

    def handle_error(self, request, client_address):
        pass  # a client that gave up or refused our certificate is part of the tests

    def get_request(self):
        sock, address = self.socket.accept()
        if self.tls_context is None:
            return sock, address
        sock.settimeout(5)
        try:
            first = sock.recv(1, socket.MSG_PEEK)
        except OSError:
            first = b""
        if first == b"\x16":
            try:
                sock = self.tls_context.wrap_socket(sock, server_side=True)
            except (OSError, ssl.SSLError):
                sock.close()
                raise OSError("handshake failed")
        return sock, address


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
    server.route_counts = {}
    server.timeout = 0.2
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        if "routes" in plan:
            server.tls_context = ctx  # TLS and plain HTTP on one port
        else:
            server.socket = ctx.wrap_socket(server.socket, server_side=True)
    with open(a.log, "w") as f:
        json.dump([], f)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    deadline = time.monotonic() + a.lifetime
    wanted = plan.get("requests", len(plan["responses"]) if "responses" in plan else 1 << 30)
    while time.monotonic() < deadline and len(server.log) < wanted:
        server.handle_request()
    server.server_close()


if __name__ == "__main__":
    main()
