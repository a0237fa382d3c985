#!/usr/bin/python3
"""A stand-in of the web service, for the tests of the program's network code.

Python's standard library only. At start it makes a throw-away certificate
authority and server certificates with the openssl command, binds
127.0.0.x:443 for the first free x from 2 up (127.0.0.1 stays free for other
test set-ups), and serves HTTPS there; with --localhost the main listener
takes 127.0.0.1:443 instead and is named https://localhost. Two more listeners, on the next free
addresses, present certificates the program must refuse: one from an unknown
authority, one for another name. A fourth is a second host of the same
service, with a certificate from the same authority: requests there reach the
same tenants (the log tells them apart by their Host header), so a test can
redirect from one host to the other.

It prints one line when it is ready:
    ready https://127.0.0.x ca=<folder>/ca.pem
or, when it may not bind port 443:
    skip: <reason>
and writes the same facts as JSON to --state. The tests read that file and
skip (never pass) when the service is not there.

It stops by itself: after --idle seconds without a request, when its
standard input closes (--watch-stdin, for a test program that started it),
or when --stop names its state file.

Tenants. A test keeps out of the others' way by using a base address of its
own, https://127.0.0.x/t/<name>; everything below (users, sessions, scripts,
the log) belongs to that tenant. Without /t/<name> the tenant is "default".

Control routes, POST with a JSON body to <base>/_control/<name>:
    user    {"email", "password"?, "verified"?, "tokens"?: [...], "data"?: {...},
             "avatar"?: true}        -> {"id", "tokens"}
    session {"email", "token"?}      -> {"token"}   (one more device)
    verify  {"email", "verified"}    flips is_verified
    options {"verify_at_me"?, "mail_fails"?}: accounts made by sign-up are
             verified at their first "me" (the link followed meanwhile); the
             sign-up says the verification mail was not sent
    account {"email"}                -> {"exists", "verified", "sessions", "logins",
             "first_name", "last_name", "pending_email", "password", "theme",
             "calendar_token", "two_factor", "avatar_size", "avatar_sha256",
             "avatar_name"}
    script  {"path": "/api/v1/sync", "answers": [answer, ...]}
    log     {"clear"?: true}         -> {"requests": [{method, path, headers, body, answering?}]}
                                        (answering: a scripted answer has begun, its delay over)
    data    {"email"}                -> {"data", "etag"}
    reset   {}                       forgets the tenant
    release {"version", "files": [{"file", "kind", "os"?, "arch"?, "data" (base64),
             "size"?, "sha256"?}], "manifest_version"?, "signed_eol"?, "served_eol"?,
             "signature"? ("wrong" | "bad"), "base_suffix"?, "notes_url"?, "size_float"?,
             "base"? (the index's base as given)}
                                     -> {"index"}: the release the update routes serve,
             its manifest signed with the test update-signing key (python3-cryptography)
Control requests do not appear in the log.

A scripted answer replaces the next answer of its path (first in, first out):
    status        any status (default 200; 302 with "redirect")
    json          a JSON value as the body (application/json)
    body          a text body (content_type, default text/html)
    fill          the total size of the body in bytes: the JSON object of
                  "json" (or {}) padded with a "pad" text to exactly that size
    redirect      the Location of a redirect
    headers       extra header lines {name: value}
    delay_before  seconds to wait before the status line
    delay_mid     seconds to wait after half of the body
    reset_mid     after half of the body, reset the connection
    cut_mid       after half of the body, close the connection
    apply         run the route as usual first (its effects stay), then
                  answer as scripted; without a status or body of its own,
                  with the route's answer (after delay_before)
    no_length     send no Content-Length: the body ends when the connection does
    repeat        use the answer this many times (default 1)

Routes of the service:
    POST /api/v1/auth/login  {"email", "password", "code"?}: {"token", "user"};
                            with two-factor sign-in on ("two_factor": true at
                            "user") 401 "two_factor_required" without the code
                            or with another code than 123456
    POST /api/v1/auth/signup {"email", "password", "first_name", "last_name"}:
                            an unverified account, {"token", "user", "verification_sent"}
    POST /api/v1/auth/forgot-password, /api/v1/auth/resend-verification: {"message"}
    POST /api/v1/auth/logout {"token"}: the session ends
    POST /api/v1/me          {"token"}: {"user"}
    POST /api/v1/me/delete   {"token", "confirm": "DELETE"}: the account and its sessions go
    POST /api/v1/me/profile  {"first_name", "last_name"}: {"message", "user"}
    POST /api/v1/me/email    {"email"}: the address waits as "pending_email"; 409 when
                            another account has it, 422 without an at sign
    POST /api/v1/me/password {"current_password", "new_password"}: 403 "wrong_password"
                            when the current one is not right, 422 under 8 bytes;
                            {"message"}
    POST /api/v1/me/theme    {"theme": "light"|"dark"|"system"}: {} (no message)
    POST /api/v1/me/calendar-token      a new feed token (on, or a new address)
    POST /api/v1/me/calendar-token/off  no feed token
    POST /api/v1/me/2fa/setup    {"secret", "uri"}: a fresh base32 secret and its
                            otpauth://totp address
    POST /api/v1/me/2fa/enable   {"code"}: after a set-up, code 123456 turns
                            two-factor sign-in on; 400 "invalid_code" otherwise
    POST /api/v1/me/2fa/disable  {"code"}: code 123456 turns it off
    POST /api/v1/me/avatar/upload {"image" (strict standard base64), "name"}: the
                            picture the avatar route then serves; 400 "bad_image"
                            when the text does not decode or is empty
    POST /api/v1/me/avatar/delete  no picture
    POST /api/v1/sync       {"ops", "etag", "token"}: the journal sync
    POST /api/v1/me/avatar  {"token"}: 200 PNG, or 204 without a picture
    GET  /icons/<name>.svg  200 SVG for "sample", else 404
    GET  /app/update.json   the release index of the last "release", else 404
    GET  /releases/<file>   that release's file, else 404
Anything else is 404 with an HTML page. An unknown token is 401.

Sync: every user has one data set. The operations are applied in order;
local ids (negative) of one upload resolve to the server ids given to their
creates, and each device (session token) keeps its own map, so a create
whose local id this device already had mapped changes the same record
instead of making a second one. The answer maps the local ids of the
upload's creates, and holds "unchanged" when the etag sent equals the etag
of the data set (SHA-256 of its canonical JSON), else the "snapshot". An
unverified user gets 403 "verification_required".
"""
import argparse
import base64
import collections
import errno
import hashlib
import http.server
import json
import os
import secrets
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

LISTS = {
    "transaction": "transactions",
    "adjustment": "transaction_adjustments",
    "anchor": "running_total_adjustments",
    "account": "accounts",
    "category": "categories",
}
ALL_LISTS = ["accounts", "categories", "icons", "transactions",
             "transaction_adjustments", "running_total_adjustments"]
PREF_KEYS = ["selected_account_id", "default_account_id", "theme_preference", "has_completed_tour"]

# A 1 x 1 PNG and a small SVG: the pictures the service hands out.
PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==")
SVG = (b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">'
       b'<circle cx="12" cy="12" r="10" fill="#000"/></svg>')


# ---- certificates ------------------------------------------------------------------

def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_ca(folder, name, subject):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".pem", "-days", "7", "-subj", subject,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def make_leaf(folder, name, ca, san):
    with open(os.path.join(folder, name + ".ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=" + san + "\n")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name, cwd=folder)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
            "-set_serial", str(secrets.randbits(63)), "-days", "7", "-out", name + ".pem",
            "-extfile", name + ".ext", cwd=folder)


def tls_context(folder, name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    return ctx


# ---- tenants and users ---------------------------------------------------------------

class User:
    def __init__(self, uid, email, password, verified, data, avatar):
        self.id = uid
        self.email = email
        self.password = password
        self.verified = verified
        self.avatar = avatar
        self.data = {k: list(data.get(k, [])) if isinstance(data.get(k), list) else [] for k in ALL_LISTS}
        user = data.get("user")
        self.prefs = {k: user[k] for k in PREF_KEYS if isinstance(user, dict) and k in user}
        self.next_id = 1000
        self.first_name = None
        self.last_name = None
        self.two_factor = False
        self.two_factor_secret = None  # of the last set-up, until it is enabled
        self.calendar_token = "cal-%d" % uid
        self.pending_email = None
        self.picture = None  # the uploaded picture's bytes
        self.picture_name = None
        self.verify_at_me = False
        self.logins = 0
        self.device_maps = {}  # token -> {entity: {local id: server id}}

    def snapshot(self):
        out = {k: self.data[k] for k in ALL_LISTS}
        user = dict(self.prefs)
        # The profile travels with the data set, as the service's own snapshot
        # carries it: a sync must not lose the feed token or the pending address.
        user.update({"first_name": self.first_name, "last_name": self.last_name, "email": self.email,
                     "is_verified": self.verified, "two_factor_enabled": self.two_factor,
                     "avatar": "avatar.png" if self.avatar else None,
                     "calendar_token": self.calendar_token, "pending_email": self.pending_email})
        out["user"] = user
        return out

    def etag(self):
        text = json.dumps(self.snapshot(), sort_keys=True, separators=(",", ":"))
        return hashlib.sha256(text.encode()).hexdigest()


class Tenant:
    def __init__(self):
        self.lock = threading.RLock()
        self.users = {}     # email -> User
        self.sessions = {}  # token -> User
        self.scripts = collections.defaultdict(collections.deque)
        self.log = []
        self.next_user = 1
        self.release_index = None
        self.release_files = {}
        self.options = {}


TENANTS = collections.defaultdict(Tenant)
TENANTS_LOCK = threading.Lock()


def tenant_named(name):
    with TENANTS_LOCK:
        return TENANTS[name]


# ---- the sync ---------------------------------------------------------------------------

def as_int(v):
    return v if isinstance(v, int) and not isinstance(v, bool) else None


def apply_ops(user, token, ops):
    """Applies the operations in order; returns the mapping of this upload."""
    device = user.device_maps.setdefault(token, {e: {} for e in LISTS})
    mapping = {e: {} for e in LISTS}

    def resolve(entity, rid):
        rid = as_int(rid)
        if rid is None or rid >= 0:
            return rid
        return device[entity].get(rid)

    def references(entity, data):
        data = dict(data)
        data.pop("icon_name", None)
        if entity == "adjustment" and as_int(data.get("transaction_id")) is not None:
            data["transaction_id"] = resolve("transaction", data["transaction_id"])
        if entity == "anchor" and as_int(data.get("account_id")) is not None:
            data["account_id"] = resolve("account", data["account_id"])
        return data

    for op in ops if isinstance(ops, list) else []:
        if not isinstance(op, dict):
            continue
        kind, entity, rid, data = op.get("op"), op.get("entity"), as_int(op.get("id")), op.get("data")
        if entity == "prefs":
            if kind == "update" and isinstance(data, dict):
                for k in PREF_KEYS:
                    if k in data:
                        v = data[k]
                        if k in ("selected_account_id", "default_account_id") and as_int(v) is not None:
                            v = resolve("account", v) or 0
                        user.prefs[k] = v
            continue
        if entity not in LISTS or rid is None:
            continue
        records = user.data[LISTS[entity]]
        if kind == "create" and isinstance(data, dict):
            sid = device[entity].get(rid) if rid < 0 else rid
            record = references(entity, data)
            if sid is None:
                sid = user.next_id
                user.next_id += 1
                if rid < 0:
                    device[entity][rid] = sid
            record["id"] = sid
            existing = [i for i, r in enumerate(records) if r.get("id") == sid]
            if existing:
                records[existing[0]] = record
            else:
                records.append(record)
            if rid < 0:
                mapping[entity][str(rid)] = sid
        elif kind == "update" and isinstance(data, dict):
            sid = resolve(entity, rid)
            for i, r in enumerate(records):
                if r.get("id") == sid:
                    record = references(entity, data)
                    record["id"] = sid
                    records[i] = record
        elif kind == "delete":
            sid = resolve(entity, rid)
            records[:] = [r for r in records if r.get("id") != sid]
    return {e: m for e, m in mapping.items() if m}


# ---- accounts ------------------------------------------------------------------------------

TWO_FACTOR_CODE = "123456"
ACCOUNT_ROUTES = ("/api/v1/auth/login", "/api/v1/auth/signup", "/api/v1/auth/forgot-password",
                  "/api/v1/auth/resend-verification", "/api/v1/auth/logout", "/api/v1/me",
                  "/api/v1/me/delete", "/api/v1/me/profile", "/api/v1/me/email", "/api/v1/me/password",
                  "/api/v1/me/theme", "/api/v1/me/calendar-token", "/api/v1/me/calendar-token/off",
                  "/api/v1/me/2fa/setup", "/api/v1/me/2fa/enable", "/api/v1/me/2fa/disable",
                  "/api/v1/me/avatar/upload", "/api/v1/me/avatar/delete")
BASE32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"


def profile(user):
    return {"id": user.id, "email": user.email,
            "display_name": " ".join(n for n in (user.first_name, user.last_name) if n) or user.email,
            "first_name": user.first_name, "last_name": user.last_name, "is_verified": user.verified,
            "two_factor_enabled": user.two_factor, "calendar_token": user.calendar_token,
            "pending_email": user.pending_email, "avatar": "avatar.png" if user.avatar else None,
            "gravatar_hash": hashlib.md5(user.email.encode()).hexdigest(),
            "theme_preference": user.prefs.get("theme_preference", "")}


def new_session(tenant, user):
    token = secrets.token_hex(16)
    tenant.sessions[token] = user
    return token


def account_route(tenant, path, r):
    """(status, answer) of an account call; the tenant's lock is held."""
    text = lambda k: r.get(k) if isinstance(r.get(k), str) else ""
    email = text("email").strip().lower()
    if path == "/api/v1/auth/login":
        user = tenant.users.get(email)
        if user is None or user.password != text("password"):
            return 401, {"error": "The email or the password is not right.", "code": "invalid_credentials"}
        if user.two_factor and not text("code"):
            return 401, {"error": "Enter the code from your authenticator app.", "code": "two_factor_required"}
        if user.two_factor and text("code") != TWO_FACTOR_CODE:
            return 401, {"error": "That code is not right; try the newest one.", "code": "two_factor_required"}
        user.logins += 1
        return 200, {"token": new_session(tenant, user), "user": profile(user)}
    if path == "/api/v1/auth/signup":
        if email in tenant.users:
            return 409, {"error": "An account with this email already exists.", "code": "email_taken"}
        if len(text("password").encode()) < 8:
            return 422, {"error": "The password needs at least 8 characters.", "code": "weak_password"}
        user = User(tenant.next_user, email, text("password"), False, {}, False)
        tenant.next_user += 1
        user.first_name, user.last_name = text("first_name") or None, text("last_name") or None
        tenant.users[email] = user
        user.verify_at_me = tenant.options.get("verify_at_me", False)
        sent = not tenant.options.get("mail_fails", False)
        return 200, {"token": new_session(tenant, user), "user": profile(user), "verification_sent": sent}
    if path == "/api/v1/auth/forgot-password":
        return 200, {"message": "If an account uses that address, a link to set a new password is on its way."}
    if path == "/api/v1/auth/resend-verification":
        return 200, {"message": "A new verification link is on its way."}
    token = r.get("token")
    user = tenant.sessions.get(token) if isinstance(token, str) else None
    if user is None:
        return 401, {"error": "Please sign in again."}
    if path == "/api/v1/auth/logout":
        del tenant.sessions[token]
        return 200, {"message": "Signed out."}
    if path == "/api/v1/me":
        if user.verify_at_me:
            user.verified, user.verify_at_me = True, False
        return 200, {"user": profile(user)}
    if path == "/api/v1/me/delete":
        if r.get("confirm") != "DELETE":
            return 400, {"error": "Deleting the account needs its confirmation."}
        tenant.users.pop(user.email, None)
        for t in [t for t, u in tenant.sessions.items() if u is user]:
            del tenant.sessions[t]
        return 200, {"message": "The account has been deleted."}
    return profile_route(tenant, user, path, r, text)


def profile_route(tenant, user, path, r, text):
    """The signed-in user's own settings."""
    changed = lambda message: (200, {"message": message, "user": profile(user)})
    if path == "/api/v1/me/profile":
        user.first_name, user.last_name = text("first_name") or None, text("last_name") or None
        return changed("Your name has been saved.")
    if path == "/api/v1/me/email":
        email = text("email").strip()
        if "@" not in email:
            return 422, {"error": "That does not look like an email address.", "code": "bad_email"}
        if email.lower() in tenant.users and tenant.users[email.lower()] is not user:
            return 409, {"error": "Another account uses that address.", "code": "email_taken"}
        user.pending_email = email
        return changed("Check %s for a link to confirm the change." % email)
    if path == "/api/v1/me/password":
        if text("current_password") != user.password:
            return 403, {"error": "The current password is not right.", "code": "wrong_password"}
        if len(text("new_password").encode()) < 8:
            return 422, {"error": "The password needs at least 8 characters.", "code": "weak_password"}
        user.password = text("new_password")
        return 200, {"message": "Your password has been changed."}
    if path == "/api/v1/me/theme":
        if text("theme") not in ("light", "dark", "system"):
            return 422, {"error": "Unknown theme.", "code": "bad_theme"}
        user.prefs["theme_preference"] = text("theme")
        return 200, {}
    if path == "/api/v1/me/calendar-token":
        user.calendar_token = "cal-%d-%s" % (user.id, secrets.token_hex(8))
        return changed("Your calendar feed address is ready.")
    if path == "/api/v1/me/calendar-token/off":
        user.calendar_token = None
        return changed("Calendar Sync is off.")
    if path == "/api/v1/me/2fa/setup":
        user.two_factor_secret = "".join(secrets.choice(BASE32) for _ in range(32))
        uri = "otpauth://totp/Quillmere:%s?secret=%s&issuer=Quillmere" % (
            urllib.parse.quote(user.email), user.two_factor_secret)
        return 200, {"secret": user.two_factor_secret, "uri": uri}
    if path in ("/api/v1/me/2fa/enable", "/api/v1/me/2fa/disable"):
        enable = path.endswith("enable")
        if enable and user.two_factor_secret is None:
            return 400, {"error": "Set up two-factor authentication first.", "code": "no_setup"}
        if text("code") != TWO_FACTOR_CODE:
            return 400, {"error": "That code is not right; try the newest one.", "code": "invalid_code"}
        user.two_factor = enable
        user.two_factor_secret = None
        return changed("Two-factor authentication is on." if enable else "Two-factor authentication is off.")
    if path == "/api/v1/me/avatar/upload":
        try:
            picture = base64.b64decode(text("image"), validate=True)
        except ValueError:
            picture = b""
        if not picture:
            return 400, {"error": "That picture could not be read.", "code": "bad_image"}
        user.picture, user.picture_name, user.avatar = picture, text("name"), True
        return changed("Your photo has been updated.")
    if path == "/api/v1/me/avatar/delete":
        user.picture, user.picture_name, user.avatar = None, None, False
        return changed("Your photo has been removed.")
    return 404, {"error": "Not found."}


# ---- the server ---------------------------------------------------------------------------

# ---- releases ------------------------------------------------------------------------

def release_index(r, host, tenant_name):
    """The release index of a "release" control request, and its files by name."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import update_signing  # python3-cryptography, needed by the updater's tests only
    files = {f["file"]: base64.b64decode(f.get("data", "")) for f in r.get("files", [])}
    entries = []
    for f in r.get("files", []):
        data = files[f["file"]]
        size = f.get("size", len(data))
        entries.append({"file": f["file"], "os": f.get("os", "linux"), "arch": f.get("arch", "x64"),
                        "kind": f["kind"], "size": float(size) if r.get("size_float") else size,
                        "sha256": f.get("sha256", hashlib.sha256(data).hexdigest())})
    manifest = {"version": r.get("manifest_version", r["version"]), "files": entries}

    def text(eol):
        return json.dumps(manifest, indent=2).replace("\n", eol) + eol

    signed_eol = r.get("signed_eol", "\n")
    signed = text(signed_eol)
    message = signed.encode() + (b" " if r.get("signature") == "wrong" else b"")
    signature = base64.b64encode(update_signing.sign(message)).decode()
    if r.get("signature") == "bad":
        signature = "*" + signature[1:]
    index = {"version": r["version"], "manifest": text(r.get("served_eol", signed_eol)),
             "signature": signature,
             "base": "https://%s/t/%s/releases%s" % (host, tenant_name, r.get("base_suffix", ""))}
    if r.get("notes_url") is not None:
        index["notes_url"] = r["notes_url"]
    if r.get("base") is not None:
        index["base"] = r["base"]
    return index, files


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin"
    sys_version = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    # The tenant and the path below it.
    def split_path(self):
        path = self.path
        if path.startswith("/t/"):
            rest = path[3:]
            name, _, below = rest.partition("/")
            return name, "/" + below
        return "default", path

    def handle_request(self):
        self.server.touch()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        name, path = self.split_path()
        tenant = tenant_named(name)
        if path.startswith("/_control/"):
            try:
                request = json.loads(body or b"{}")
                answer = self.control(tenant, name, path[len("/_control/"):], request)
                self.send_json(200, answer)
            except Exception as e:  # a broken control request is the test's fault: say why
                self.send_json(400, {"error": "%s: %s" % (type(e).__name__, e)})
            return
        with tenant.lock:
            self.log_entry = {"method": self.command, "path": path,
                              "headers": [[k, v] for k, v in self.headers.items()],
                              "body": body.decode("utf-8", "replace")}
            self.log_tenant = tenant
            tenant.log.append(self.log_entry)
            script = tenant.scripts.get(path)
            answer = None
            if script:
                answer = script[0]
                answer["repeat"] = answer.get("repeat", 1) - 1
                if answer["repeat"] <= 0:
                    script.popleft()
        if answer is None or answer.get("apply"):
            status, headers, payload = self.route(tenant, path, body)
            if answer is None:
                self.send_plain(status, headers, payload)
                return
            if not any(k in answer for k in ("status", "json", "body", "fill", "redirect")):
                time.sleep(float(answer.get("delay_before", 0)))
                self.send_plain(status, headers, payload)
                return
        self.send_scripted(answer)

    # ---- control ----

    def control(self, tenant, name, what, r):
        with tenant.lock:
            if what == "user":
                uid = tenant.next_user
                tenant.next_user += 1
                user = User(uid, r["email"], r.get("password", ""), bool(r.get("verified", True)),
                            r.get("data") or {}, bool(r.get("avatar")))
                tenant.users[user.email] = user
                user.two_factor = bool(r.get("two_factor"))
                user.first_name, user.last_name = r.get("first_name"), r.get("last_name")
                if "calendar_token" in r:
                    user.calendar_token = r["calendar_token"]
                tokens = r.get("tokens") or [secrets.token_hex(16)]
                for t in tokens:
                    tenant.sessions[t] = user
                return {"id": uid, "tokens": tokens}
            if what == "session":
                user = tenant.users[r["email"]]
                token = r.get("token") or secrets.token_hex(16)
                tenant.sessions[token] = user
                return {"token": token}
            if what == "options":
                tenant.options.update(r)
                return {}
            if what == "account":
                user = tenant.users.get(r["email"])
                out = {"exists": user is not None, "verified": bool(user and user.verified),
                       "sessions": sum(1 for u in tenant.sessions.values() if u is user),
                       "logins": user.logins if user else 0}
                if user is not None:
                    out.update({"first_name": user.first_name, "last_name": user.last_name,
                                "pending_email": user.pending_email, "password": user.password,
                                "theme": user.prefs.get("theme_preference"),
                                "calendar_token": user.calendar_token, "two_factor": user.two_factor,
                                "avatar_size": len(user.picture) if user.picture is not None else None,
                                "avatar_sha256": hashlib.sha256(user.picture).hexdigest()
                                if user.picture is not None else None,
                                "avatar_name": user.picture_name})
                return out
            if what == "verify":
                tenant.users[r["email"]].verified = bool(r["verified"])
                return {}
            if what == "script":
                tenant.scripts[r["path"]].extend(dict(a) for a in r["answers"])
                return {}
            if what == "log":
                out = {"requests": [dict(e) for e in tenant.log]}
                if r.get("clear"):
                    tenant.log.clear()
                return out
            if what == "data":
                user = tenant.users[r["email"]]
                return {"data": user.snapshot(), "etag": user.etag()}
            if what == "release":
                tenant.release_index, tenant.release_files = release_index(r, self.headers["Host"], name)
                return {"index": tenant.release_index}
        if what == "reset":
            with TENANTS_LOCK:
                TENANTS.pop(name, None)
            return {}
        raise KeyError("no control route " + what)

    # ---- the service's own routes ----

    def route(self, tenant, path, body):
        if self.command == "GET" and path == "/app/update.json" and tenant.release_index is not None:
            return self.json_answer(200, tenant.release_index)
        if self.command == "GET" and path.startswith("/releases/"):
            data = tenant.release_files.get(path[len("/releases/"):])
            if data is not None:
                return 200, {"Content-Type": "application/octet-stream"}, data
        if self.command == "GET" and path.startswith("/icons/"):
            if path == "/icons/sample.svg":
                return 200, {"Content-Type": "image/svg+xml"}, SVG
            return 404, {"Content-Type": "text/html"}, b"<html><body>Not Found</body></html>"
        if self.command == "POST" and path in ACCOUNT_ROUTES:
            try:
                request = json.loads(body)
            except ValueError:
                return self.json_answer(400, {"error": "The request was not JSON."})
            if not isinstance(request, dict):
                return self.json_answer(400, {"error": "The request was not a JSON object."})
            with tenant.lock:
                return self.json_answer(*account_route(tenant, path, request))
        if self.command == "POST" and path in ("/api/v1/sync", "/api/v1/me/avatar"):
            try:
                request = json.loads(body)
            except ValueError:
                return self.json_answer(400, {"error": "The request was not JSON."})
            token = request.get("token") if isinstance(request, dict) else None
            with tenant.lock:
                user = tenant.sessions.get(token) if isinstance(token, str) else None
                if user is None:
                    return self.json_answer(401, {"error": "Please sign in again."})
                if path == "/api/v1/me/avatar":
                    if user.avatar:
                        return 200, {"Content-Type": "image/png"}, user.picture or PNG
                    return 204, {}, b""
                if not user.verified:
                    return self.json_answer(403, {"error": "Verify your email address to sync.",
                                                  "code": "verification_required"})
                mapping = apply_ops(user, token, request.get("ops"))
                etag = user.etag()
                answer = {"mapping": mapping, "etag": etag}
                if request.get("etag") == etag:
                    answer["unchanged"] = True
                else:
                    answer["snapshot"] = user.snapshot()
                return self.json_answer(200, answer)
        return 404, {"Content-Type": "text/html"}, b"<html><body>Not Found</body></html>"

    @staticmethod
    def json_answer(status, value):
        return status, {"Content-Type": "application/json"}, json.dumps(value).encode()

    # ---- answering ----

    def send_head(self, status, headers, length, answer=None):
        if answer and answer.get("no_length"):
            length = None
        self.send_response_only(status)
        for k, v in headers.items():
            self.send_header(k, v)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def send_plain(self, status, headers, payload):
        self.send_head(status, headers, len(payload))
        self.wfile.write(payload)

    def send_json(self, status, value):
        self.send_plain(*self.json_answer(status, value))

    def send_scripted(self, a):
        self.send_scripted_body(a)
        if a.get("no_length") and not a.get("reset_mid") and not a.get("cut_mid"):
            # The end of a body without a length is the TLS close. A client
            # that does not answer the close (wine's) is not waited for.
            try:
                self.connection.settimeout(1)
                self.connection.unwrap()
            except (OSError, ValueError):
                pass

    def send_scripted_body(self, a):
        time.sleep(float(a.get("delay_before", 0)))
        if getattr(self, "log_entry", None) is not None:
            with self.log_tenant.lock:
                self.log_entry["answering"] = True
        status = int(a.get("status", 302 if "redirect" in a else 200))
        headers = dict(a.get("headers", {}))
        if "redirect" in a:
            headers["Location"] = a["redirect"]
        if "fill" in a:
            headers.setdefault("Content-Type", "application/json")
            self.send_filled(status, headers, a)
            return
        if "json" in a:
            headers.setdefault("Content-Type", "application/json")
            payload = json.dumps(a["json"]).encode()
        else:
            if a.get("body") is not None:
                headers.setdefault("Content-Type", a.get("content_type", "text/html"))
            payload = (a.get("body") or "").encode()
        self.send_head(status, headers, len(payload), a)
        half = len(payload) // 2
        if self.interrupt(a, lambda: self.wfile.write(payload[:half])):
            return
        self.wfile.write(payload[half:])

    def send_filled(self, status, headers, a):
        """A JSON object of exactly a["fill"] bytes, streamed in pieces."""
        inner = json.dumps(a.get("json", {}))
        assert inner.startswith("{")
        head = b'{"pad":"'
        tail = ('"}' if inner == "{}" else '",' + inner[1:]).encode()
        total = int(a["fill"])
        pad = total - len(head) - len(tail)
        if pad < 0:
            raise ValueError("fill too small")
        self.send_head(status, headers, total, a)
        piece = b"a" * 65536

        def write(n):
            while n > 0:
                k = min(n, len(piece))
                self.wfile.write(piece[:k])
                n -= k

        half = pad // 2
        self.wfile.write(head)
        if self.interrupt(a, lambda: write(half)):
            return
        write(pad - half)
        self.wfile.write(tail)

    def interrupt(self, a, first_half):
        """Sends the first half; True when the answer ends there."""
        first_half()
        if a.get("delay_mid"):
            time.sleep(float(a["delay_mid"]))
        if a.get("reset_mid"):
            # A reset throws away what the socket has not yet sent: wait until
            # the client has taken the head and the first half, so that the
            # answer breaks off after its start, however slowly the client
            # reads on a loaded machine.
            self.wfile.flush()
            wait_until_sent(self.connection)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            socket.socket.close(self.connection)
            return True
        if a.get("cut_mid"):
            socket.socket.shutdown(self.connection, socket.SHUT_RDWR)
            return True
        return False


def wait_until_sent(sock, limit=60.0):
    """Waits until the peer has acknowledged every byte written to sock (its
    send queue is empty), or until limit seconds have passed."""
    import fcntl
    import termios
    until = time.monotonic() + limit
    while time.monotonic() < until:
        try:
            left = struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0]
        except OSError:
            return
        if left == 0:
            return
        time.sleep(0.005)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, sock, ctx, activity):
        self.ctx = ctx
        self.activity = activity
        http.server.HTTPServer.__init__(self, sock.getsockname(), Handler, bind_and_activate=False)
        self.socket.close()
        self.socket = sock

    def touch(self):
        self.activity[0] = time.monotonic()

    # The handshake runs on the connection's own thread, so a client that
    # never speaks TLS holds up nobody else.
    def finish_request(self, request, client_address):
        request.settimeout(120)
        try:
            request = self.ctx.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        self.RequestHandlerClass(request, client_address, self)

    def shutdown_request(self, request):
        try:
            request.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        try:
            request.close()
        except OSError:
            pass

    def handle_error(self, request, client_address):
        pass  # broken connections are what many tests make on purpose


# ---- start and stop ------------------------------------------------------------------------

def bind_free(start, taken):
    """A socket bound to 127.0.0.x:443 for the first free x from start up."""
    for x in range(start, 255):
        if x in taken:
            continue
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.0.0.%d" % x, 443))
        except OSError as e:
            s.close()
            if e.errno == errno.EADDRINUSE:
                continue
            raise
        s.listen(64)
        return x, s
    raise OSError(errno.EADDRINUSE, "no free address 127.0.0.2 to 127.0.0.254 on port 443")


def bind_localhost(wait):
    """A socket bound to 127.0.0.1:443, waiting up to wait seconds while another run holds it."""
    deadline = time.monotonic() + wait
    while True:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.0.0.1", 443))
        except OSError as e:
            s.close()
            if e.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                raise
            time.sleep(1)
            continue
        s.listen(64)
        return s


def write_state(path, state):
    if not path:
        return
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f)
    os.replace(tmp, path)


def stop(state_path):
    try:
        with open(state_path) as f:
            state = json.load(f)
    except (OSError, ValueError):
        return 0
    pid = state.get("pid")
    if pid:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    try:
        os.remove(state_path)
    except OSError:
        pass
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--dir", help="folder for the certificates (default: a temporary one)")
    p.add_argument("--state", help="where to write the address, the CA file and the pid as JSON")
    p.add_argument("--idle", type=float, default=600, help="stop after this many seconds without a request")
    p.add_argument("--detach", action="store_true", help="serve in the background once ready")
    p.add_argument("--watch-stdin", action="store_true", help="stop when standard input closes")
    p.add_argument("--stop", metavar="STATE", help="stop the service of that state file")
    p.add_argument("--localhost", action="store_true",
                   help="serve the main listener on 127.0.0.1:443 as https://localhost, for clients that match "
                        "no IP address in a certificate (wine's WinHTTP)")
    args = p.parse_args()
    if args.stop:
        return stop(args.stop)

    folder = args.dir or tempfile.mkdtemp(prefix="qm-standin-")
    os.makedirs(folder, exist_ok=True)
    try:
        if args.localhost:
            main_x, main_sock = 1, bind_localhost(120)
        else:
            main_x, main_sock = bind_free(2, set())
        other_x, other_sock = bind_free(max(main_x + 1, 2), {main_x})
        wrong_x, wrong_sock = bind_free(other_x + 1, {main_x, other_x})
        second_x, second_sock = bind_free(wrong_x + 1, {main_x, other_x, wrong_x})
    except OSError as e:
        reason = "skip: the stand-in service cannot bind port 443 on 127.0.0.x (%s)" % e.strerror
        write_state(args.state, {"skip": reason})
        print(reason, flush=True)
        return 0

    make_ca(folder, "ca", "/CN=Stand-in test authority")
    make_ca(folder, "otherca", "/CN=Unknown authority")
    make_leaf(folder, "server", "ca", "IP:127.0.0.%d,DNS:localhost" % main_x)
    make_leaf(folder, "untrusted", "otherca", "IP:127.0.0.%d,DNS:localhost" % other_x)
    make_leaf(folder, "wrongname", "ca", "DNS:wrong-name.invalid")
    # The address also as a name: wine's WinHTTP matches the host text
    # against the certificate's names only.
    make_leaf(folder, "second", "ca", "IP:127.0.0.%d,DNS:127.0.0.%d" % (second_x, second_x))

    base = "https://localhost" if args.localhost else "https://127.0.0.%d" % main_x
    state = {"base": base, "ca": os.path.join(folder, "ca.pem"),
             "untrusted": "https://127.0.0.%d" % other_x, "wrongname": "https://127.0.0.%d" % wrong_x,
             "second": "https://127.0.0.%d" % second_x}
    ready = "ready %s ca=%s" % (base, state["ca"])

    if args.detach:
        pid = os.fork()
        if pid:
            state["pid"] = pid
            write_state(args.state, state)
            print(ready, flush=True)
            return 0
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
    else:
        state["pid"] = os.getpid()
        write_state(args.state, state)

    activity = [time.monotonic()]
    servers = [Server(main_sock, tls_context(folder, "server"), activity),
               Server(other_sock, tls_context(folder, "untrusted"), activity),
               Server(wrong_sock, tls_context(folder, "wrongname"), activity),
               Server(second_sock, tls_context(folder, "second"), activity)]
    for s in servers:
        threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    if args.watch_stdin:
        def watch():
            while sys.stdin.buffer.read(4096):
                pass
            done.set()
        threading.Thread(target=watch, daemon=True).start()
    if not args.detach:
        print(ready, flush=True)
    while not done.wait(1.0):
        if time.monotonic() - activity[0] > args.idle:
            break
    if args.state:
        try:
            with open(args.state) as f:
                mine = json.load(f).get("pid") == os.getpid()
        except (OSError, ValueError):
            mine = False
        if mine:
            os.remove(args.state)
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
