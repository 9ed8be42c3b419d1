#!/usr/bin/python3
"""The same job with Debian's python3-recurring-ical-events: read the feed and expand it over
[2025-01-01, 2028-01-01) in America/Toronto. Prints the time and the number of meetings."""
import datetime as dt
import sys
import time
import zoneinfo

import icalendar
import recurring_ical_events

data = open(sys.argv[1], "rb").read()
tz = zoneinfo.ZoneInfo("America/Toronto")
t0 = time.perf_counter()
cal = icalendar.Calendar.from_ical(data)
events = recurring_ical_events.of(cal).between(dt.datetime(2025, 1, 1, tzinfo=tz),
                                               dt.datetime(2028, 1, 1, tzinfo=tz))
t1 = time.perf_counter()
print("meetings %d\nbest_seconds %.4f" % (len(events), t1 - t0))
