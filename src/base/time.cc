/*
 * Implements Time's zero instant, wall-clock resolution, RFC 3339 formatting and parsing, and the
 * local zone. Formatting reads the civil fields, subsecond and offset from the Time's own zone.
 * Parsing checks each fixed-width field by hand, builds the instant as UTC civil time minus the
 * offset, and attaches a fixed-offset zone so the text formats back unchanged. LocalZone installs
 * the embedded zone database before absl is asked for the local zone.
 */
#include "base/time.h"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

namespace base {

absl::Time Time::ZeroInstant() {
  // Built once on first use; every default Time and IsZero compares against this value.
  static const absl::Time kZero =
      absl::FromCivil(absl::CivilSecond(1, 1, 1, 0, 0, 0), absl::UTCTimeZone());
  return kZero;
}

// For example, in Berlin the skipped 02:30 read with the earlier +01:00 offset is 01:30Z, which
// shows as 03:30+02:00. For a repeated time, `pre` is the earlier of the two instants.
absl::Time FromWallClock(absl::CivilSecond cs, const absl::TimeZone& zone) {
  // absl::FromCivil gives the instant of the change itself for a skipped time; the time read
  // with the offset before the change lies the gap's length later.
  return zone.At(cs).pre;
}

Time Time::FromCivil(absl::CivilSecond cs, absl::TimeZone zone) {
  return Time(FromWallClock(cs, zone), zone);
}

std::string FormatRFC3339(const Time& t) {
  const absl::TimeZone::CivilInfo info = t.Zone().At(t.at());
  const absl::CivilSecond& cs = info.cs;
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", cs.year(), cs.month(),
                                cs.day(), cs.hour(), cs.minute(), cs.second());
  // The subsecond is below one second, so nanos lies between 0 and 999999999.
  int64_t nanos = absl::ToInt64Nanoseconds(info.subsecond);
  if (nanos != 0) {
    // Nine zero-padded digits with trailing zeros trimmed: 500000000 ns becomes "5" and 1 ns stays
    // "000000001".
    std::string frac = fmt::format("{:09d}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  int offset = info.offset;
  if (offset == 0) {
    out += 'Z';
  } else {
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    // The sign is taken before the division, so both parts are non-negative. For example, 19800 s
    // gives 19800/3600 = 5 and 19800/60 % 60 = 30, which is "+05:30".
    out += fmt::format("{}{:02d}:{:02d}", sign, offset / 3600, offset / 60 % 60);
  }
  return out;
}

namespace {

// Reads exactly `n` digits at `pos`, advancing it.
bool Digits(std::string_view s, size_t& pos, size_t n, int& value) {
  // Checking the length first keeps the loop inside `s`. Because every byte is then a digit,
  // from_chars cannot fail, and four digits always fit in an int.
  if (pos + n > s.size()) return false;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  std::from_chars(s.data() + pos, s.data() + pos + n, value);
  pos += n;
  return true;
}

// `b` as 0 means only `a` is accepted; the parser passes a second character to allow the lowercase
// 'T' and 'z'.
bool Expect(std::string_view s, size_t& pos, char a, char b = 0) {
  if (pos >= s.size() || (s[pos] != a && (b == 0 || s[pos] != b))) return false;
  ++pos;
  return true;
}

}  // namespace

Result<Time> ParseRFC3339(std::string_view s) {
  // Built once so every rejection returns the same error. The text is cut to 64 characters to keep
  // long input out of the message.
  Error bad(fmt::format("invalid time \"{}\"", s.substr(0, 64)), Code::kInvalid);
  size_t p = 0;
  int y, mo, d, h, mi, sec;
  if (!Digits(s, p, 4, y) || !Expect(s, p, '-') || !Digits(s, p, 2, mo) || !Expect(s, p, '-') ||
      !Digits(s, p, 2, d) || !Expect(s, p, 'T', 't') || !Digits(s, p, 2, h) || !Expect(s, p, ':') ||
      !Digits(s, p, 2, mi) || !Expect(s, p, ':') || !Digits(s, p, 2, sec)) {
    return bad;
  }
  // Hour 24 and second 60 are refused, so a leap second does not parse.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return bad;
  // CivilDay normalises an out-of-range day, so 30 February becomes 2 March, and its day() of 2
  // differs from 30.
  if (absl::CivilDay(y, mo, d).day() != d) return bad;  // 30 February and the like
  int64_t nanos = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    size_t start = p;
    // The first fraction digit is worth 10^8 ns. Digits after the ninth are read but add nothing
    // once scale reaches 0. For example, ".25" gives 2·10^8 + 5·10^7 = 250000000.
    int64_t scale = 100000000;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
      if (scale > 0) nanos += (s[p] - '0') * scale;
      scale /= 10;
      ++p;
    }
    // A dot with no digits after it is refused.
    if (p == start) return bad;
  }
  absl::TimeZone zone = absl::UTCTimeZone();
  int offset = 0;
  if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
    ++p;
  } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    int sign = s[p] == '-' ? -1 : 1;
    ++p;
    int oh, om;
    // Exactly two hour digits are required, so "+5:00" fails here.
    if (!Digits(s, p, 2, oh) || !Expect(s, p, ':') || !Digits(s, p, 2, om) || oh > 23 || om > 59) {
      return bad;
    }
    offset = sign * (oh * 3600 + om * 60);
    zone = absl::FixedTimeZone(offset);
  } else {
    // A time with no offset has no instant, so it is refused.
    return bad;
  }
  // Any text after the offset, such as "Zjunk", is refused.
  if (p != s.size()) return bad;
  // Civil time is read as UTC and the offset is then removed. For example, 09:30 at -05:00 is
  // 09:30Z minus -18000 s, which is 14:30Z.
  absl::Time at = absl::FromCivil(absl::CivilSecond(y, mo, d, h, mi, sec), absl::UTCTimeZone()) -
                  absl::Seconds(offset) + absl::Nanoseconds(nanos);
  return Time(at, zone);
}

absl::TimeZone LocalZone() {
  // The database is installed before absl resolves "localtime", so a link into the zone database
  // is read from the embedded copy.
  InstallEmbeddedZoneDatabase();
  return absl::LocalTimeZone();
}

}  // namespace base
