#!/usr/bin/python3
"""Checks the stand-in web service itself, with Python's own TLS and HTTP.

Usage: standin_service_test.py STATE_FILE   (the file the running service wrote)
Prints "skip: ..." and succeeds when the service could not start for want of
the right to bind port 443.
"""
import base64
import hashlib
import http.client
import json
import secrets
import ssl
import subprocess
import sys
import time
import unittest
import urllib.parse

STATE = {}


def connect(base, ca=None, check_name=True):
    ctx = ssl.create_default_context(cafile=ca or STATE["ca"])
    ctx.check_hostname = check_name
    host = urllib.parse.urlsplit(base).hostname
    return http.client.HTTPSConnection(host, 443, context=ctx, timeout=20)


def request(base, method, path, body=None):
    c = connect(base)
    data = None if body is None else json.dumps(body).encode()
    c.request(method, urllib.parse.urlsplit(base).path + path, body=data,
              headers={"Content-Type": "application/json"})
    r = c.getresponse()
    payload = r.read()
    c.close()
    return r.status, r.getheader("Content-Type"), payload


def call(base, path, body):
    status, _, payload = request(base, "POST", path, body)
    return status, json.loads(payload) if payload else None


class Tenant:
    def __init__(self):
        self.base = STATE["base"] + "/t/" + secrets.token_hex(8)

    def control(self, route, body=None):
        status, answer = call(self.base, "/_control/" + route, body or {})
        assert status == 200, (route, status, answer)
        return answer

    def user(self, email, **kw):
        return self.control("user", dict(email=email, **kw))["tokens"][0]

    def sync(self, token, ops, etag=""):
        return call(self.base, "/api/v1/sync", {"ops": ops, "etag": etag, "token": token})


def op(seq, kind, entity, rid, data=None):
    return {"seq": seq, "op": kind, "entity": entity, "id": rid, "data": data}


class Certificates(unittest.TestCase):
    def text(self, name):
        return subprocess.run(["openssl", "x509", "-in", STATE["ca"].replace("ca.pem", name), "-noout", "-text"],
                              check=True, capture_output=True, text=True).stdout

    def test_the_authority_may_sign_and_the_server_names_its_address(self):
        ca = self.text("ca.pem")
        self.assertIn("CA:TRUE", ca)
        self.assertIn("Certificate Sign", ca)
        server = self.text("server.pem")
        host = urllib.parse.urlsplit(STATE["base"]).hostname
        self.assertIn("IP Address:" + host, server)
        self.assertIn("DNS:localhost", server)

    def test_the_trusted_listener_verifies(self):
        self.assertEqual(request(STATE["base"], "GET", "/icons/sample.svg")[0], 200)

    def test_the_other_listeners_do_not(self):
        for base in (STATE["untrusted"], STATE["wrongname"]):
            with self.assertRaises(ssl.SSLCertVerificationError, msg=base):
                request(base, "GET", "/")


class Sync(unittest.TestCase):
    def test_an_unknown_token_is_refused(self):
        t = Tenant()
        status, answer = t.sync("nobody", [])
        self.assertEqual(status, 401)
        self.assertIn("error", answer)

    def test_local_ids_of_one_upload_resolve_and_are_mapped(self):
        t = Tenant()
        token = t.user("a@example.com")
        status, answer = t.sync(token, [
            op(1, "create", "account", -1, {"id": -1, "name": "Bank"}),
            op(2, "create", "anchor", -2, {"id": -2, "account_id": -1, "amount": 5.0}),
            op(3, "create", "transaction", -3, {"id": -3, "description": "Rent", "icon_id": 4, "icon_name": "home"}),
            op(4, "create", "adjustment", -4, {"id": -4, "transaction_id": -3, "is_paid": True}),
            op(5, "update", "prefs", 0, {"selected_account_id": -1, "theme_preference": "dark", "email": "x"}),
        ])
        self.assertEqual(status, 200)
        m = answer["mapping"]
        account, anchor = m["account"]["-1"], m["anchor"]["-2"]
        tx, adj = m["transaction"]["-3"], m["adjustment"]["-4"]
        self.assertEqual(len({account, anchor, tx, adj}), 4)
        snap = answer["snapshot"]
        self.assertEqual(snap["running_total_adjustments"][0]["account_id"], account)
        self.assertEqual(snap["transaction_adjustments"][0]["transaction_id"], tx)
        self.assertNotIn("icon_name", snap["transactions"][0])
        self.assertEqual(snap["user"]["selected_account_id"], account)
        self.assertEqual(snap["user"]["theme_preference"], "dark")
        self.assertEqual(snap["user"]["email"], "a@example.com")  # the profile is the service's
        canonical = json.dumps(snap, sort_keys=True, separators=(",", ":")).encode()
        self.assertEqual(answer["etag"], hashlib.sha256(canonical).hexdigest())

    def test_a_create_sent_again_by_the_same_device_changes_the_same_record(self):
        t = Tenant()
        phone = t.user("b@example.com", tokens=["phone"])
        t.control("session", {"email": "b@example.com", "token": "laptop"})
        create = op(1, "create", "category", -1, {"id": -1, "name": "Food"})
        first = t.sync(phone, [create])[1]
        again = t.sync(phone, [dict(create, data={"id": -1, "name": "Food and drink"})])[1]
        self.assertEqual(first["mapping"], again["mapping"])
        self.assertEqual([c["name"] for c in again["snapshot"]["categories"]], ["Food and drink"])
        # The same local id from another device is another record.
        other = t.sync("laptop", [create])[1]
        self.assertNotEqual(other["mapping"]["category"]["-1"], first["mapping"]["category"]["-1"])
        self.assertEqual(len(other["snapshot"]["categories"]), 2)

    def test_updates_and_deletes_by_local_or_server_id(self):
        t = Tenant()
        token = t.user("c@example.com")
        sid = t.sync(token, [op(1, "create", "account", -1, {"id": -1, "name": "A"})])[1]["mapping"]["account"]["-1"]
        t.sync(token, [op(2, "update", "account", -1, {"id": -1, "name": "B"})])
        self.assertEqual(t.control("data", {"email": "c@example.com"})["data"]["accounts"][0]["name"], "B")
        t.sync(token, [op(3, "delete", "account", sid)])
        self.assertEqual(t.control("data", {"email": "c@example.com"})["data"]["accounts"], [])

    def test_unchanged_when_the_etag_is_current(self):
        t = Tenant()
        token = t.user("d@example.com")
        etag = t.sync(token, [])[1]["etag"]
        status, answer = t.sync(token, [], etag)
        self.assertEqual(status, 200)
        self.assertTrue(answer["unchanged"])
        self.assertNotIn("snapshot", answer)
        self.assertEqual(t.control("data", {"email": "d@example.com"})["etag"], etag)

    def test_an_unverified_user_may_not_sync(self):
        t = Tenant()
        token = t.user("e@example.com")
        t.control("verify", {"email": "e@example.com", "verified": False})
        status, answer = t.sync(token, [])
        self.assertEqual(status, 403)
        self.assertEqual(answer["code"], "verification_required")


class Routes(unittest.TestCase):
    def test_pictures(self):
        t = Tenant()
        with_picture = t.user("f@example.com", avatar=True)
        without = t.user("g@example.com")
        status, kind, body = request(t.base, "POST", "/api/v1/me/avatar", {"token": with_picture})
        self.assertEqual((status, kind, body[:8]), (200, "image/png", b"\x89PNG\r\n\x1a\n"))
        self.assertEqual(request(t.base, "POST", "/api/v1/me/avatar", {"token": without})[0], 204)
        self.assertEqual(request(t.base, "POST", "/api/v1/me/avatar", {"token": "x"})[0], 401)
        status, kind, body = request(t.base, "GET", "/icons/sample.svg")
        self.assertEqual((status, kind), (200, "image/svg+xml"))
        self.assertTrue(body.startswith(b"<svg"))
        self.assertEqual(request(t.base, "GET", "/icons/other.svg")[0], 404)

    def test_scripts_replace_answers_in_order_and_the_log_keeps_requests(self):
        t = Tenant()
        token = t.user("h@example.com")
        t.control("script", {"path": "/api/v1/sync", "answers": [
            {"status": 502, "body": "<html>bad gateway</html>", "repeat": 2},
            {"status": 200, "json": [1, 2], "apply": True}]})
        self.assertEqual(request(t.base, "POST", "/api/v1/sync", {"token": token})[:2], (502, "text/html"))
        self.assertEqual(request(t.base, "POST", "/api/v1/sync", {"token": token})[0], 502)
        self.assertEqual(call(t.base, "/api/v1/sync",
                              {"ops": [op(1, "create", "account", -1, {"name": "Kept"})], "etag": "",
                               "token": token}), (200, [1, 2]))
        # "apply" ran the sync before the scripted answer.
        self.assertEqual(len(t.control("data", {"email": "h@example.com"})["data"]["accounts"]), 1)
        self.assertEqual(t.sync(token, [])[0], 200)
        log = t.control("log", {"clear": True})["requests"]
        self.assertEqual([e["path"] for e in log], ["/api/v1/sync"] * 4)
        self.assertEqual(json.loads(log[0]["body"]), {"token": token})
        self.assertIn(["Content-Type", "application/json"], log[0]["headers"])
        self.assertEqual(t.control("log")["requests"], [])

    def test_filled_answers_have_the_exact_size_and_stay_json(self):
        t = Tenant()
        t.control("script", {"path": "/big", "answers": [{"fill": 5000, "json": {"unchanged": True}}]})
        status, _, body = request(t.base, "GET", "/big")
        self.assertEqual((status, len(body)), (200, 5000))
        self.assertTrue(json.loads(body)["unchanged"])

    def test_a_reset_answer_breaks_off_after_its_first_half_even_for_a_slow_reader(self):
        # A client that reads late (a loaded machine) still gets the head and
        # the whole first half before the reset: what it tests is a download
        # that broke off after it started.
        t = Tenant()
        t.control("script", {"path": "/broken", "answers": [{"fill": 300000, "reset_mid": True}]})
        c = connect(t.base)
        c.request("GET", urllib.parse.urlsplit(t.base).path + "/broken")
        time.sleep(2)
        r = c.getresponse()
        self.assertEqual((r.status, r.getheader("Content-Length")), (200, "300000"))
        got = 0
        try:
            while True:
                piece = r.read(65536)
                if not piece:
                    break
                got += len(piece)
        except (OSError, http.client.HTTPException):
            pass
        c.close()
        self.assertGreaterEqual(got, 149000)
        self.assertLess(got, 300000)

    def test_tenants_do_not_share_anything(self):
        a, b = Tenant(), Tenant()
        token = a.user("i@example.com")
        self.assertEqual(b.sync(token, [])[0], 401)
        self.assertEqual(b.control("log")["requests"][0]["path"], "/api/v1/sync")
        self.assertEqual(len(a.control("log")["requests"]), 0)
        a.control("reset")
        self.assertEqual(a.sync(token, [])[0], 401)


class Accounts(unittest.TestCase):
    def test_sign_in_with_and_without_a_code(self):
        t = Tenant()
        t.user("p@example.com", password="secret-1")
        t.user("q@example.com", password="secret-2", two_factor=True)
        status, a = call(t.base, "/api/v1/auth/login", {"email": "P@example.com ", "password": "secret-1"})
        self.assertEqual(status, 200)
        self.assertEqual((a["user"]["email"], a["user"]["is_verified"]), ("p@example.com", True))
        self.assertEqual(call(t.base, "/api/v1/me", {"token": a["token"]})[1]["user"]["id"], a["user"]["id"])
        self.assertEqual(call(t.base, "/api/v1/auth/login", {"email": "p@example.com", "password": "x"})[0], 401)
        for body, code in (({}, "two_factor_required"), ({"code": "000000"}, "two_factor_required")):
            status, a = call(t.base, "/api/v1/auth/login", dict(email="q@example.com", password="secret-2", **body))
            self.assertEqual((status, a["code"]), (401, code))
        status, a = call(t.base, "/api/v1/auth/login",
                         {"email": "q@example.com", "password": "secret-2", "code": "123456"})
        self.assertEqual(status, 200)
        self.assertTrue(a["user"]["two_factor_enabled"])

    def test_sign_up_verification_log_out_and_delete(self):
        t = Tenant()
        t.control("options", {"verify_at_me": True})
        status, a = call(t.base, "/api/v1/auth/signup", {"email": "n@example.com", "password": "long-enough",
                                                         "first_name": "N", "last_name": "M"})
        self.assertEqual(status, 200)
        self.assertEqual((a["user"]["is_verified"], a["verification_sent"]), (False, True))
        self.assertEqual(call(t.base, "/api/v1/auth/signup", {"email": "n@example.com", "password": "long-enough"})[0],
                         409)
        token = a["token"]
        self.assertTrue(call(t.base, "/api/v1/me", {"token": token})[1]["user"]["is_verified"])
        for path in ("/api/v1/auth/forgot-password", "/api/v1/auth/resend-verification"):
            status, answer = call(t.base, path, {"email": "n@example.com"})
            self.assertEqual(status, 200)
            self.assertTrue(answer["message"])
        other = call(t.base, "/api/v1/auth/login", {"email": "n@example.com", "password": "long-enough"})[1]["token"]
        self.assertEqual(call(t.base, "/api/v1/auth/logout", {"token": token})[0], 200)
        self.assertEqual(call(t.base, "/api/v1/me", {"token": token})[0], 401)
        self.assertEqual(call(t.base, "/api/v1/me/delete", {"token": other})[0], 400)
        self.assertEqual(call(t.base, "/api/v1/me/delete", {"token": other, "confirm": "DELETE"})[0], 200)
        self.assertFalse(t.control("account", {"email": "n@example.com"})["exists"])
        self.assertEqual(call(t.base, "/api/v1/me", {"token": other})[0], 401)

    def test_a_sign_up_whose_mail_fails_says_so(self):
        t = Tenant()
        t.control("options", {"mail_fails": True})
        a = call(t.base, "/api/v1/auth/signup", {"email": "f@example.com", "password": "long-enough"})[1]
        self.assertFalse(a["verification_sent"])


class Settings(unittest.TestCase):
    """The signed-in user's own routes: each answer, and what the service then holds."""

    def setUp(self):
        self.t = Tenant()
        self.token = self.t.user("s@example.com", password="old-secret")
        self.t.user("taken@example.com")

    def me(self, path, body=None):
        return call(self.t.base, "/api/v1/me/" + path, dict(body or {}, token=self.token))

    def held(self):
        return self.t.control("account", {"email": "s@example.com"})

    def test_answers_and_what_the_service_holds_after_them(self):
        cases = [
            # path, body, status, answer's "code" (or None), the account's fields afterwards
            ("profile", {"first_name": "Sam", "last_name": "Reed"}, 200, None,
             {"first_name": "Sam", "last_name": "Reed"}),
            ("email", {"email": "no-at-sign"}, 422, "bad_email", {"pending_email": None}),
            ("email", {"email": "Taken@example.com"}, 409, "email_taken", {"pending_email": None}),
            ("email", {"email": "New@Example.com"}, 200, None, {"pending_email": "New@Example.com"}),
            ("password", {"current_password": "wrong", "new_password": "long-enough"}, 403, "wrong_password",
             {"password": "old-secret"}),
            ("password", {"current_password": "old-secret", "new_password": "short"}, 422, "weak_password",
             {"password": "old-secret"}),
            ("password", {"current_password": "old-secret", "new_password": "new-secret"}, 200, None,
             {"password": "new-secret"}),
            ("theme", {"theme": "purple"}, 422, "bad_theme", {"theme": None}),
            ("theme", {"theme": "dark"}, 200, None, {"theme": "dark"}),
            ("calendar-token/off", {}, 200, None, {"calendar_token": None}),
            ("2fa/enable", {"code": "123456"}, 400, "no_setup", {"two_factor": False}),
        ]
        for path, body, status, code, fields in cases:
            with self.subTest(path=path, body=body):
                got, answer = self.me(path, body)
                self.assertEqual(got, status, answer)
                self.assertEqual(answer.get("code"), code)
                held = self.held()
                for k, v in fields.items():
                    self.assertEqual(held[k], v, k)
                if status == 200 and "user" in answer:
                    self.assertEqual(answer["user"]["pending_email"], held["pending_email"])
        # The theme answer carries no message: the program shows no toast then.
        self.assertNotIn("message", self.me("theme", {"theme": "light"})[1])

    def test_a_new_feed_token_each_time_and_none_after_off(self):
        first = self.me("calendar-token")[1]["user"]["calendar_token"]
        second = self.me("calendar-token")[1]["user"]["calendar_token"]
        self.assertTrue(first and second and first != second)
        self.assertIsNone(self.me("calendar-token/off")[1]["user"]["calendar_token"])
        # The sync's snapshot carries the profile too.
        self.me("calendar-token")
        snapshot = self.t.sync(self.token, [])[1]["snapshot"]["user"]
        self.assertEqual(snapshot["calendar_token"], self.held()["calendar_token"])

    def test_two_factor_set_up_enable_and_disable(self):
        status, setup = self.me("2fa/setup")
        self.assertEqual(status, 200)
        secret = setup["secret"]
        self.assertRegex(secret, "^[A-Z2-7]{32}$")
        parts = urllib.parse.urlsplit(setup["uri"])
        self.assertEqual((parts.scheme, parts.netloc), ("otpauth", "totp"))
        self.assertEqual(urllib.parse.parse_qs(parts.query)["secret"], [secret])
        self.assertNotEqual(self.me("2fa/setup")[1]["secret"], secret)
        self.assertEqual(self.me("2fa/enable", {"code": "654321"})[1]["code"], "invalid_code")
        status, on = self.me("2fa/enable", {"code": "123456"})
        self.assertEqual(status, 200)
        self.assertTrue(on["user"]["two_factor_enabled"])
        # Sign-in now asks for the code.
        self.assertEqual(call(self.t.base, "/api/v1/auth/login",
                              {"email": "s@example.com", "password": "old-secret"})[1]["code"],
                         "two_factor_required")
        self.assertEqual(self.me("2fa/disable", {"code": "000000"})[0], 400)
        self.assertFalse(self.me("2fa/disable", {"code": "123456"})[1]["user"]["two_factor_enabled"])

    def test_picture_upload_is_strict_base64_and_is_served_back(self):
        picture = bytes(range(256)) * 3 + b"\x01"
        for bad in ("", "not base64!", base64.b64encode(picture).decode().rstrip("="),
                    base64.urlsafe_b64encode(picture).decode().replace("+", "-")):
            with self.subTest(image=bad[:20]):
                self.assertEqual(self.me("avatar/upload", {"image": bad, "name": "p.png"})[1]["code"], "bad_image")
        status, answer = self.me("avatar/upload", {"image": base64.b64encode(picture).decode(), "name": "p.png"})
        self.assertEqual(status, 200)
        self.assertEqual(answer["user"]["avatar"], "avatar.png")
        held = self.held()
        self.assertEqual((held["avatar_size"], held["avatar_sha256"], held["avatar_name"]),
                         (len(picture), hashlib.sha256(picture).hexdigest(), "p.png"))
        served = request(self.t.base, "POST", "/api/v1/me/avatar", {"token": self.token})
        self.assertEqual((served[0], served[2]), (200, picture))
        self.assertIsNone(self.me("avatar/delete")[1]["user"]["avatar"])
        self.assertEqual(request(self.t.base, "POST", "/api/v1/me/avatar", {"token": self.token})[0], 204)

    def test_an_unknown_token_is_refused_everywhere(self):
        for path in ("profile", "email", "password", "theme", "calendar-token", "calendar-token/off", "2fa/setup",
                     "2fa/enable", "2fa/disable", "avatar/upload", "avatar/delete"):
            self.assertEqual(call(self.t.base, "/api/v1/me/" + path, {"token": "nobody"})[0], 401, path)


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        STATE.update(json.load(f))
    if "skip" in STATE:
        print(STATE["skip"])
        sys.exit(0)
    unittest.main(argv=sys.argv[:1], verbosity=1)
