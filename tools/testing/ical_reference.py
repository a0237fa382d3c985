#!/usr/bin/python3
"""What python3-icalendar reads from an iCalendar file.

    ical_reference.py FILE

Writes one JSON object: the calendar's "name" (X-WR-CALNAME) and "prodid", and
"events", a list of {"summary", "description", "dtstart", "dtend", "uid",
"dtstamp", "color"} in file order, dates as YYYY-MM-DD.
"""
import json
import sys

from icalendar import Calendar


def text(component, key):
    value = component.get(key)
    return None if value is None else str(value)


def main():
    with open(sys.argv[1], "rb") as f:
        cal = Calendar.from_ical(f.read())
    events = []
    for ev in cal.walk("VEVENT"):
        events.append({
            "summary": text(ev, "SUMMARY"),
            "description": text(ev, "DESCRIPTION"),
            "dtstart": ev.decoded("DTSTART").isoformat(),
            "dtend": ev.decoded("DTEND").isoformat(),
            "uid": text(ev, "UID"),
            "dtstamp": ev.decoded("DTSTAMP").strftime("%Y%m%dT%H%M%SZ"),
            "color": text(ev, "COLOR"),
        })
    json.dump({"name": text(cal, "X-WR-CALNAME"), "prodid": text(cal, "PRODID"), "events": events},
              sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
