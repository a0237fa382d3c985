#!/usr/bin/env bash
# End to end on the whole program against the stand-in web service
# (standin_service.py, already running; its state file names it):
#  1. a sign-up (QMERE_TEST_AUTH=signup) over a budget kept on this device with
#     transactions: the verify screen with its notice, session.json owner-only,
#     budgets/<id> holding those transactions as local records to upload, and
#     budgets/local gone;
#  2. the same folder again, the service told to verify the account meanwhile:
#     a click on "I have verified it" opens the calendar and the first sync
#     uploads the transactions;
#  3. a sign-in (QMERE_TEST_AUTH=1) to an account with a budget, over a budget
#     kept on this device with transactions: the account's budget opens and the
#     merge question asks with the right counts.
# Screenshots of each end go to <shots>.
#   account_e2e.sh <qmere> <standin state.json> <shots folder>
set -euo pipefail
program=$1 state=$2 shots=$3
mkdir -p "$shots"
source "$(dirname "$0")/standin_tenant.sh"
standin_tenant "$state" e2e

# A budget kept on this device: one account, `n` transactions and one balance anchor.
seed_local() {  # seed_local <data folder> <n>
  /usr/bin/python3 - "$1/Quillmere/budgets/local" "$2" <<'PY'
import json, os, sys
folder, n = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
data = {"accounts": [{"id": 1, "name": "Checking", "account_type": "checking", "display_order": 0}],
        "categories": [], "icons": [],
        "transactions": [{"id": 10 + i, "start_date": "2026-03-%02d" % (3 + i), "amount": -12.5 - i,
                          "description": "Local bill %d" % i, "account": "Checking", "category": "",
                          "recurring_period": "", "is_recurring": False} for i in range(n)],
        "transaction_adjustments": [],
        "running_total_adjustments": [{"id": 40, "account_id": 1, "date": "2026-03-01", "amount": 500}],
        "user": {"theme_preference": "light"},
        "meta": {"next_local": -1, "next_seq": 1, "last_sync": 0, "etag": ""}}
json.dump(data, open(os.path.join(folder, "data.json"), "w"))
open(os.path.join(folder, "journal.json"), "w").write("[]")
PY
}

run() {  # run <data folder> <shot> [VAR=value ...]
  local data=$1 shot=$2
  shift 2
  env -u QMERE_SPLASH XDG_DATA_HOME="$data" QMERE_WINDOW=1000x700 QMERE_SHOT="$shot" QMERE_SERVER="$tenant" \
    QMERE_CA_FILE="$ca" QMERE_NO_UPDATE_CHECK=1 QMERE_THEME=light "$@" timeout 280 "$program"
}

control options '{"verify_at_me": true}' >/dev/null

# ---- 1. sign-up over the device's budget ----
one="$work/one"
seed_local "$one" 3
run "$one" "$shots/account_signup_verify.png" QMERE_PAGE=welcome QMERE_TEST_AUTH=signup QMERE_TEST_EMAIL=New.User@Example.com \
  QMERE_TEST_PASSWORD=long-enough QMERE_TEST_FRAMES=40
/usr/bin/python3 - "$one/Quillmere" <<'PY'
import json, os, stat, sys
root = sys.argv[1]
session = json.load(open(os.path.join(root, "session.json")))
mode = stat.S_IMODE(os.stat(os.path.join(root, "session.json")).st_mode)
assert mode == 0o600, "session.json has mode %o" % mode
assert session["user_id"] > 0 and session["token"], session
budget = os.path.join(root, "budgets", str(session["user_id"]))
data = json.load(open(os.path.join(budget, "data.json")))
bills = sorted(t["description"] for t in data["transactions"])
assert bills == ["Local bill 0", "Local bill 1", "Local bill 2"], bills
assert all(t["id"] < 0 for t in data["transactions"]), "the records keep service ids"
journal = json.load(open(os.path.join(budget, "journal.json")))
creates = [op for op in journal if op["op"] == "create" and op["entity"] == "transaction"]
assert len(creates) == 3, journal
assert not os.path.exists(os.path.join(root, "budgets", "local")), "budgets/local is still there"
print("sign-up: budget", session["user_id"], "took over the device's budget")
PY

# ---- 2. verified meanwhile: "I have verified it" ----
run "$one" "$shots/account_verified_calendar.png" QMERE_WELCOME=5 QMERE_TEST_CLICK=486,378 QMERE_TEST_FRAMES=70
/usr/bin/python3 - "$one/Quillmere" <<'PY'
import json, os, sys
root = sys.argv[1]
session = json.load(open(os.path.join(root, "session.json")))
data = json.load(open(os.path.join(root, "budgets", str(session["user_id"]), "data.json")))
assert data["user"]["is_verified"], "still unverified"
assert all(t["id"] > 0 for t in data["transactions"]), "not synced: %s" % data["transactions"]
print("verified: the first sync mapped", len(data["transactions"]), "transactions")
PY
served=$(control data '{"email": "new.user@example.com"}')
/usr/bin/python3 - "$served" <<'PY'
import json, sys
bills = sorted(t["description"] for t in json.loads(sys.argv[1])["data"]["transactions"])
assert bills == ["Local bill 0", "Local bill 1", "Local bill 2"], bills
print("the service holds", bills)
PY

# ---- 3. sign-in to an account with a budget, over the device's budget ----
control user '{"email": "old@example.com", "password": "pw-long-1", "data": {"accounts": [{"id": 3, "name": "Savings", "account_type": "savings"}], "transactions": [{"id": 900, "start_date": "2026-03-05", "amount": 2500, "description": "Salary", "account": "Savings", "category": "", "recurring_period": "", "is_recurring": false}]}}' >/dev/null
three="$work/three"
seed_local "$three" 2
run "$three" "$shots/account_signin_merge.png" QMERE_TEST_AUTH=1 QMERE_TEST_EMAIL=old@example.com \
  QMERE_TEST_PASSWORD=pw-long-1 QMERE_TEST_FRAMES=40
/usr/bin/python3 - "$three/Quillmere" <<'PY'
import json, os, sys
root = sys.argv[1]
session = json.load(open(os.path.join(root, "session.json")))
settings = json.load(open(os.path.join(root, "settings.json")))
assert settings["lastBudget"] == str(session["user_id"]), settings["lastBudget"]
data = json.load(open(os.path.join(root, "budgets", str(session["user_id"]), "data.json")))
assert [t["description"] for t in data["transactions"]] == ["Salary"], data["transactions"]
local = json.load(open(os.path.join(root, "budgets", "local", "data.json")))
assert len(local["transactions"]) == 2, "the device's budget was touched"
print("sign-in: the account's budget opened; the device's budget kept for the merge question")
PY
