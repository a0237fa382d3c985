# Sourced by the whole-program scripts that run against the stand-in service:
#   standin_tenant <state.json> <tenant prefix>
# skips the script when the service is not running, else sets base, ca, tenant
# and a work folder removed on exit; control <route> <json> posts to the
# tenant's control routes and prints the answer.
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
