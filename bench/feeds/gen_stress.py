#!/usr/bin/env python3
"""Writes the stress feeds of the feeds benchmark: shapes that once stalled the reader or
made it hungry for memory.

  rdates   one meeting with 1,000,000 RDATEs (comma lists folded at 75 bytes), one every
           10 minutes from 2020 on
  exdates  one daily meeting with 1,000,000 EXDATEs, one every 10 minutes from 2020 on
  folded   32 MiB of folded lines: meetings whose SUMMARY, LOCATION and DESCRIPTION are
           long folded texts
  tiny     32 MiB of lines folded into one-byte pieces (a DESCRIPTION and a SUMMARY), the
           most pieces a feed of that size can have
  tzids    100,000 meetings, each in its own zone name that no database knows
  many     20,000 meetings over three years, a third of them recurring, so the window holds
           several times more meetings than the feed has events
  hostile  4,464 meetings, each RRULE:FREQ=DAILY with no end, starting through 2025: about
           4.9 million meetings in the window, far over the bound of one feed
  minutely 5,000 meetings, each RRULE:FREQ=MINUTELY with no end, starting a year before the
           window (about 1 MB)
  bysecond 5,000 meetings, each RRULE:FREQ=MINUTELY;BYSECOND=0,...,59 (about 1.7 MB)
  rules200 the first 200 meetings of bysecond (about 66 KB), as a cached feed at start

Usage: gen_stress.py KIND OUT.ics
"""
import datetime as dt
import sys


def fold(line):
    out = []
    while len(line) > 75:
        out.append(line[:75])
        line = " " + line[75:]
    out.append(line)
    return "\r\n".join(out) + "\r\n"


def stamps(n):
    t = dt.datetime(2020, 1, 1, 9, 0)
    step = dt.timedelta(minutes=10)
    for _ in range(n):
        yield t.strftime("%Y%m%dT%H%M%SZ")
        t += step


def dates_feed(out, prop, rule):
    out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:stress\r\n"
              "SUMMARY:Stress\r\nDTSTART:20200101T090000Z\r\nDURATION:PT5M\r\n")
    if rule:
        out.write("RRULE:%s\r\n" % rule)
    batch = []
    for s in stamps(1_000_000):
        batch.append(s)
        if len(batch) == 1000:
            out.write(fold(prop + ":" + ",".join(batch)))
            batch = []
    out.write("END:VEVENT\r\nEND:VCALENDAR\r\n")


def folded(out):
    out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n")
    text = ("Quarterly planning with the whole team, agenda and notes attached; " * 40)
    size, i = 0, 0
    while size < 32 * 1024 * 1024 - 8192:
        day = dt.date(2025, 1, 1) + dt.timedelta(days=i % 1000)
        ev = ("BEGIN:VEVENT\r\nUID:f%d\r\n" % i + fold("SUMMARY:" + text[: 200 + i % 2000]) +
              fold("LOCATION:" + text[: 100 + i % 300]) + fold("DESCRIPTION:" + text * 3) +
              "DTSTART:%sT100000Z\r\nDURATION:PT1H\r\nEND:VEVENT\r\n" % day.strftime("%Y%m%d"))
        out.write(ev)
        size += len(ev)
        i += 1
    out.write("END:VCALENDAR\r\n")


def tiny(out):
    out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:t\r\n"
              "DTSTART:20260302T090000Z\r\nRRULE:FREQ=DAILY\r\n")
    piece = " x\r\n"
    out.write("SUMMARY:T\r\n" + piece * (1 << 18))
    out.write("DESCRIPTION:D\r\n" + piece * ((32 * 1024 * 1024 - (1 << 20)) // len(piece) - 64))
    out.write("END:VEVENT\r\nEND:VCALENDAR\r\n")


def tzids(out):
    out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n")
    for i in range(100_000):
        out.write("BEGIN:VEVENT\r\nUID:z%d\r\nSUMMARY:Zone %d\r\n"
                  "DTSTART;TZID=Nowhere/Zone %d:20260302T090000\r\nEND:VEVENT\r\n" % (i, i, i))
    out.write("END:VCALENDAR\r\n")


def many(out):
    out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n")
    rules = ["FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", "FREQ=WEEKLY",
             "FREQ=MONTHLY;BYDAY=2TU"]
    for i in range(20_000):
        day = dt.date(2025, 1, 1) + dt.timedelta(days=i % 1095)
        out.write("BEGIN:VEVENT\r\nUID:m%d@example.com\r\nSUMMARY:Meeting number %d about planning\r\n"
                  "LOCATION:Room %d\r\nDTSTART;TZID=America/Toronto:%sT%02d0000\r\nDURATION:PT45M\r\n"
                  % (i, i, i % 40, day.strftime("%Y%m%d"), 8 + i % 9))
        if i % 3 == 0:
            out.write("RRULE:%s;COUNT=%d\r\n" % (rules[i % 4], 20 + i % 60))
        out.write(fold("DESCRIPTION:" + "Notes and dial-in details. " * (5 + i % 20)))
        out.write("END:VEVENT\r\n")
    out.write("END:VCALENDAR\r\n")


def hostile(out):
    out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Stress//Hostile//EN\r\n")
    start = dt.datetime(2025, 1, 1, 8, 0)
    for i in range(4464):
        t = start + dt.timedelta(hours=2 * i)
        out.write("BEGIN:VEVENT\r\nUID:hostile-%d@stress\r\nSUMMARY:Daily %d\r\n"
                  "DTSTART:%s\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"
                  % (i, i, t.strftime("%Y%m%dT%H%M%S")))
    out.write("END:VCALENDAR\r\n")


def sub_daily(out, n, rule):
    out.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Stress//Minutely//EN\r\n")
    start = dt.datetime(2024, 1, 1, 8, 0)
    for i in range(n):
        t = start + dt.timedelta(minutes=7 * i)
        out.write("BEGIN:VEVENT\r\nUID:minutely-%d@stress.example.com\r\nSUMMARY:Every minute %d\r\n"
                  "DTSTAMP:20240101T000000Z\r\nDTSTART;TZID=America/Toronto:%s\r\n"
                  "DURATION:PT1M\r\nRRULE:%s\r\nEND:VEVENT\r\n"
                  % (i, i, t.strftime("%Y%m%dT%H%M%S"), rule))
    out.write("END:VCALENDAR\r\n")


BYSECOND = "FREQ=MINUTELY;BYSECOND=" + ",".join(str(s) for s in range(60))


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, "w", newline="") as out:
        if kind == "rdates":
            dates_feed(out, "RDATE", None)
        elif kind == "exdates":
            dates_feed(out, "EXDATE", "FREQ=DAILY")
        elif kind == "folded":
            folded(out)
        elif kind == "tiny":
            tiny(out)
        elif kind == "tzids":
            tzids(out)
        elif kind == "many":
            many(out)
        elif kind == "hostile":
            hostile(out)
        elif kind == "minutely":
            sub_daily(out, 5000, "FREQ=MINUTELY")
        elif kind == "bysecond":
            sub_daily(out, 5000, BYSECOND)
        elif kind == "rules200":
            sub_daily(out, 200, BYSECOND)
        else:
            sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
