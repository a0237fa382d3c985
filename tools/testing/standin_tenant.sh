# Sourced by the whole-program scripts that run against the stand-in service:
#   standin_tenant <state.json> <tenant prefix>
# skips the script when the service is not running, else sets base, ca, tenant
# and a work folder removed on exit; control <route> <json> posts to the
# tenant's control routes and prints the answer; seed_signed_in makes a data
# folder signed in to the tenant.
standin_tenant() {
  if [[ ! -f "$1" ]] || grep -q '"skip"' "$1"; then
    echo "skip: the stand-in service is not running"
    exit 0
  fi
  read -r base ca < <(/usr/bin/python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); print(s["base"], s["ca"])' "$1")
  tenant="$base/t/$2-$$-$RANDOM"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

control() {  # control <route> <json>
  /usr/bin/python3 - "$tenant/_control/$1" "$2" "$ca" <<'PY'
import json, ssl, sys, urllib.request
url, body, ca = sys.argv[1], sys.argv[2], sys.argv[3]
req = urllib.request.Request(url, body.encode(), {"Content-Type": "application/json"})
print(urllib.request.urlopen(req, context=ssl.create_default_context(cafile=ca), timeout=20).read().decode())
PY
}

# A signed-in data folder: a session with the token and the account's budget
# with its profile (Ann Lee).
seed_signed_in() {  # seed_signed_in <Quillmere data folder> <user id> <email> <token>
  /usr/bin/python3 - "$@" <<'PY'
import json, os, sys, time
root, uid, email, token = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
folder = os.path.join(root, "budgets", str(uid))
os.makedirs(folder, exist_ok=True)
session = {"email": email, "token": token, "user_id": uid, "display_name": "Ann Lee",
           "signed_in_at": time.time()}
path = os.path.join(root, "session.json")
with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
    json.dump(session, f)
data = {"accounts": [{"id": 1, "name": "Checking", "account_type": "checking", "display_order": 0}],
        "categories": [], "icons": [], "transactions": [], "transaction_adjustments": [],
        "running_total_adjustments": [],
        "user": {"email": email, "first_name": "Ann", "last_name": "Lee", "is_verified": True,
                 "calendar_token": "cal-%d" % uid, "theme_preference": "light"},
        "meta": {"next_local": -1, "next_seq": 1, "last_sync": 0, "etag": ""}}
json.dump(data, open(os.path.join(folder, "data.json"), "w"))
open(os.path.join(folder, "journal.json"), "w").write("[]")
PY
}
