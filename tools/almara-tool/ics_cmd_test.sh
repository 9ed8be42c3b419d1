#!/usr/bin/env bash
# Checks almara-tool ics end to end: output lines, ordering, errors and exit status.
set -euo pipefail
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:w\r\nSUMMARY:Weekly <sync>\r\nDTSTART;TZID=Europe/Berlin:20260302T090000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEXDATE;TZID=Europe/Berlin:20260309T090000\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:d\r\nSUMMARY:Holiday\r\nLOCATION:Home\r\nDTSTART;VALUE=DATE:20260316\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' > "$tmp/feed.ics"
got=$("$tool" ics "$tmp/feed.ics" --tz America/Toronto --from 2026-03-01 --to 2026-03-16 --source Work)
want='{"id":"d@1773633600","title":"Holiday","start":"2026-03-16T00:00:00-04:00","end":"2026-03-17T00:00:00-04:00","allDay":true,"location":"Home","source":"Work"}
{"id":"w@1772438400","title":"Weekly \u003csync\u003e","start":"2026-03-02T09:00:00+01:00","end":"2026-03-02T10:00:00+01:00","allDay":false,"location":"","source":"Work"}
{"id":"w@1773648000","title":"Weekly \u003csync\u003e","start":"2026-03-16T09:00:00+01:00","end":"2026-03-16T10:00:00+01:00","allDay":false,"location":"","source":"Work"}'
if [ "$got" != "$want" ]; then
  echo "unexpected output:"; echo "$got"; exit 1
fi
# All-day meetings come first. --to is the last day shown: the 16th's meetings are gone
# when it ends on the 15th.
n=$("$tool" ics "$tmp/feed.ics" --tz America/Toronto --from 2026-03-01 --to 2026-03-15 | wc -l)
[ "$n" -eq 1 ] || { echo "expected 1 line, got $n"; exit 1; }
# Errors go to standard error with status 1.
printf '<html></html>' > "$tmp/page.ics"
for args in "$tmp/page.ics --tz UTC" "$tmp/missing.ics --tz UTC" "$tmp/feed.ics --tz Nowhere/City" \
            "$tmp/feed.ics --from 2026-13-01" "$tmp/feed.ics --bogus"; do
  # shellcheck disable=SC2086
  if out=$("$tool" ics $args 2>"$tmp/err"); then echo "no failure for: $args"; exit 1; fi
  [ -z "$out" ] && [ -s "$tmp/err" ] || { echo "bad error output for: $args"; exit 1; }
done
grep -q 'not an iCalendar feed' <(
  "$tool" ics "$tmp/page.ics" --tz UTC 2>&1 || true)
echo "almara-tool ics: ok"
