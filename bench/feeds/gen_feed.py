#!/usr/bin/env python3
"""Writes a deterministic benchmark feed shaped like a large Outlook/Google export.

20,000 VEVENTs spread over 2019-2027, as an export that carries its history does (the
benchmark reads the 2025-2027 window, so about a third of the feed falls inside it): about
10% are recurring masters (weekly, daily,
monthly, yearly; with COUNT, UNTIL or open-ended; many with EXDATEs) and some of those get
overrides (moved or cancelled occurrences). Events carry the bulky properties real feeds
have (descriptions, attendees, alarms) so the reader's skipping speed counts too.

Usage: gen_feed.py OUT.ics [--events N] [--seed S]
"""
import argparse
import datetime as dt
import random

ZONES = ["America/Toronto", "Europe/Berlin", "UTC"]
WORDS = ("review planning sync budget design launch customer retro roadmap hiring standup "
         "quarterly interview workshop demo training onboarding offsite security audit").split()
DAYS = ["MO", "TU", "WE", "TH", "FR"]


def fold(line):
    out, raw = [], line.encode()
    while len(raw) > 75:
        cut = 75
        while cut > 0 and (raw[cut] & 0xC0) == 0x80:  # never split a UTF-8 sequence
            cut -= 1
        out.append(raw[:cut].decode())
        raw = b" " + raw[cut:]
    out.append(raw.decode())
    return "\r\n".join(out)


def fmt_local(t):
    return t.strftime("%Y%m%dT%H%M%S")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--events", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=20260301)
    a = ap.parse_args()
    r = random.Random(a.seed)
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Almara//bench feed//EN",
             "CALSCALE:GREGORIAN", "X-WR-CALNAME:Benchmark"]
    start_day = dt.date(2019, 1, 1)
    n = 0
    uid_n = 0
    while n < a.events:
        uid_n += 1
        uid = "%08x-%04x-4%03x-%04x-%012x@bench.almara.test" % (
            r.getrandbits(32), r.getrandbits(16), r.getrandbits(12), r.getrandbits(16),
            r.getrandbits(48))
        day = start_day + dt.timedelta(days=r.randrange(9 * 365))
        zone = r.choice(ZONES)
        hour = r.randrange(7, 19)
        t = dt.datetime(day.year, day.month, day.day, hour, r.choice([0, 15, 30, 45]))
        length = dt.timedelta(minutes=r.choice([15, 30, 30, 45, 60, 60, 90, 120]))
        all_day = r.random() < 0.08
        title = " ".join(r.choice(WORDS) for _ in range(r.randrange(2, 6))).capitalize()
        recurring = r.random() < 0.10 and n + 3 < a.events

        def dtprop(name, when):
            if all_day:
                return "%s;VALUE=DATE:%s" % (name, when.strftime("%Y%m%d"))
            if zone == "UTC":
                return "%s:%sZ" % (name, fmt_local(when))
            return "%s;TZID=%s:%s" % (name, zone, fmt_local(when))

        def body(summary, when, extra=()):
            ev = ["BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:20260101T120000Z",
                  dtprop("DTSTART", when)]
            if all_day:
                ev.append(dtprop("DTEND", when + dt.timedelta(days=1)))
            else:
                ev.append(dtprop("DTEND", when + length))
            ev.append("SUMMARY:" + summary)
            if r.random() < 0.6:
                ev.append("LOCATION:Room %d\\, building %s" % (r.randrange(1, 500), r.choice("ABCDEF")))
            desc = " ".join(r.choice(WORDS) for _ in range(r.randrange(20, 130)))
            ev.append(fold("DESCRIPTION:" + desc.replace(",", "\\,") + "\\nJoin: https://meet.example.test/" + uid[:8]))
            for _ in range(r.randrange(0, 6)):
                who = "person%d" % r.randrange(10000)
                ev.append(fold("ATTENDEE;CN=%s;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE:mailto:%s@example.test" % (who, who)))
            ev.append("ORGANIZER;CN=Organizer:mailto:organizer@example.test")
            ev.extend(extra)
            if r.random() < 0.5:
                ev += ["BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:Reminder",
                       "TRIGGER:-PT15M", "END:VALARM"]
            ev.append("END:VEVENT")
            return ev

        if not recurring:
            lines += body(title, t)
            n += 1
            continue
        kind = r.random()
        if kind < 0.45:
            days = set(r.sample(DAYS, r.randrange(1, 3)))
            if t.weekday() < 5:
                days.add(DAYS[t.weekday()])  # the start is one of the rule's own days
            rule = "FREQ=WEEKLY;BYDAY=%s" % ",".join(sorted(days, key=DAYS.index))
            end = r.random()
            if end < 0.45:
                rule += ";COUNT=%d" % r.randrange(8, 40)
            elif end < 0.85:
                until = t + dt.timedelta(days=r.randrange(60, 400))
                rule += ";UNTIL=" + until.strftime("%Y%m%dT235959Z")
            # else open-ended: it runs through the whole window
            step = dt.timedelta(days=7)
        elif kind < 0.65:
            rule = "FREQ=DAILY;COUNT=%d" % r.randrange(3, 20)
            step = dt.timedelta(days=1)
        elif kind < 0.85:
            rule = r.choice(["FREQ=MONTHLY;BYDAY=2TU", "FREQ=MONTHLY;BYMONTHDAY=15", "FREQ=MONTHLY;BYDAY=-1FR"])
            rule += r.choice([";COUNT=12", ";COUNT=6", ";INTERVAL=2;COUNT=12", ""])
            step = dt.timedelta(days=28)
        else:
            rule = "FREQ=YEARLY"
            step = dt.timedelta(days=365)
        extra = ["RRULE:" + rule]
        exdates = [t + step * k for k in r.sample(range(1, 6), r.randrange(0, 3))]
        if exdates and not all_day:
            if zone == "UTC":
                extra.append("EXDATE:" + ",".join(fmt_local(x) + "Z" for x in exdates))
            else:
                extra.append("EXDATE;TZID=%s:%s" % (zone, ",".join(fmt_local(x) for x in exdates)))
        # Overrides name the master's first occurrence (its start) and move it by some hours.
        lines += body(title, t, extra)
        n += 1
        if r.random() < 0.5 and not all_day:
            rid = t
            moved = t + dt.timedelta(hours=r.randrange(1, 4))
            rid_prop = ("RECURRENCE-ID:%sZ" % fmt_local(rid)) if zone == "UTC" else (
                "RECURRENCE-ID;TZID=%s:%s" % (zone, fmt_local(rid)))
            cancelled = ["STATUS:CANCELLED"] if r.random() < 0.3 else []
            lines += body(title + " (moved)", moved, [rid_prop] + cancelled)
            n += 1
    lines.append("END:VCALENDAR")
    with open(a.out, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


if __name__ == "__main__":
    main()
