#!/usr/bin/env python3
"""Writes a data folder with a year of made-up local meetings, for notebook previews.

    docs/sample_meetings.py /tmp/sample-data
    build/tools/almara-tool/almara-tool notebook --year 2026 --data /tmp/sample-data --out nb.pdf
"""
import datetime
import json
import os
import random
import sys

TITLES = ["Team standup", "Budget review", "Design critique", "1:1 with Maya",
          "Customer call: Acme", "Hiring panel", "Quarterly planning", "Roadmap sync",
          "Lunch with Sam", "Dentist", "Board prep", "Retro", "Café chat with Léa",
          "Product demo", "Vendor check-in", "Offsite planning"]


def main(folder):
    random.seed(7)
    events = []

    def add(day, h, m, minutes, title, all_day=False):
        start = datetime.datetime.combine(day, datetime.time(h, m))
        end = start + datetime.timedelta(minutes=minutes)
        e = {"id": "local-%016x" % (len(events) + 1), "title": title,
             "start": start.isoformat() + "-05:00", "end": end.isoformat() + "-05:00"}
        if all_day:
            e["allDay"] = True
        e["source"] = "Local"
        events.append(e)

    d = datetime.date(2026, 1, 1)
    while d.year == 2026:
        if d.weekday() < 5:
            k = random.choice([0, 1, 1, 2, 2, 3, 4])
            for h in sorted(random.sample(range(8, 17), k)):
                add(d, h, random.choice([0, 30]), random.choice([30, 45, 60]),
                    random.choice(TITLES))
        d += datetime.timedelta(days=1)
    rich = datetime.date(2026, 3, 5)
    for h, m, minutes, title in [(8, 30, 30, "Team standup"), (10, 0, 60, "Design critique"),
                                 (12, 0, 60, "Lunch with Sam"), (14, 0, 45, "Customer call: Acme"),
                                 (16, 0, 30, "1:1 with Maya"),
                                 (7, 30, 30, "東京チームとの定例 📅")]:
        add(rich, h, m, minutes, title)
    add(rich, 0, 0, 0, "Maya's birthday", all_day=True)
    os.makedirs(folder, exist_ok=True)
    # The meetings are written at -05:00; the calendar's zone matches, so they print at the hours
    # written above.
    with open(os.path.join(folder, "config.json"), "w", encoding="utf-8") as f:
        json.dump({"timezone": "America/Toronto"}, f, indent=2)
    with open(os.path.join(folder, "events.json"), "w", encoding="utf-8") as f:
        json.dump(events, f, indent=2, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sample-data")
