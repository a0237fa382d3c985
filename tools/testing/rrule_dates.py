#!/usr/bin/python3
"""Expected recurrence dates from python-dateutil's rrule.

Reads one case per line on standard input:
    FREQ INTERVAL DTSTART UNTIL FROM TO BYMONTH BYMONTHDAY WEEKDAY NTH
FREQ is daily, weekly, monthly or yearly; dates are YYYY-MM-DD; "-" marks an
absent UNTIL, BYMONTH, BYMONTHDAY or WEEKDAY (0 = Monday). NTH is the weekday's
ordinal (-1 = last). Writes, per case, one line with the dates of the rule that
fall in [FROM, TO], separated by blanks.
"""
import sys
from datetime import datetime

from dateutil import rrule

FREQS = {"daily": rrule.DAILY, "weekly": rrule.WEEKLY,
         "monthly": rrule.MONTHLY, "yearly": rrule.YEARLY}
WEEKDAYS = [rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR, rrule.SA, rrule.SU]


def day(text):
    return datetime.strptime(text, "%Y-%m-%d")


def main():
    out = []
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        freq, interval, start, until, lo, hi, bymonth, bymonthday, wd, nth = f
        kw = {"dtstart": day(start), "interval": int(interval)}
        if until != "-":
            kw["until"] = day(until)
        if bymonth != "-":
            kw["bymonth"] = int(bymonth)
        if bymonthday != "-":
            kw["bymonthday"] = int(bymonthday)
        if wd != "-":
            kw["byweekday"] = WEEKDAYS[int(wd)](int(nth))
        rule = rrule.rrule(FREQS[freq], **kw)
        dates = rule.between(day(lo), day(hi), inc=True)
        out.append(" ".join(d.strftime("%Y-%m-%d") for d in dates))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
