#!/usr/bin/python3
"""What python3-ofxparse reads from OFX statements.

    ofx_reference.py FILE...

Writes one JSON array with one entry per file: the list of its statement
transactions in file order, each {"date": "YYYY-MM-DD", "amount": decimal
text, "fitid", "payee", "memo"}, or {"error": message} when ofxparse refuses
the file. The date is ofxparse's posting time (converted by the time-zone
offset the file gives) as a calendar date.
"""
import json
import sys
import warnings

from ofxparse import OfxParser


def read(path):
    try:
        with open(path, "rb") as f:
            ofx = OfxParser.parse(f)
    except Exception as e:  # noqa: BLE001 - the test reports whatever failed
        return {"error": f"{type(e).__name__}: {e}"}
    rows = []
    for account in ofx.accounts:
        for t in account.statement.transactions:
            rows.append({
                "date": t.date.date().isoformat(),
                "amount": str(t.amount),
                "fitid": t.id,
                "payee": t.payee,
                "memo": t.memo,
            })
    return rows


def main():
    # It parses every statement with an HTML parser and says so for XML ones.
    warnings.filterwarnings("ignore")
    json.dump([read(p) for p in sys.argv[1:]], sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
