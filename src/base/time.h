// Instants that carry the zone they are shown in, the embedded zone database, and the RFC 3339
// text form used by the data folder.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include "base/error.h"

namespace base {

// An instant plus the zone it is expressed in. A default Time is the zero instant
// (0001-01-01T00:00:00Z), which stands for "never set". Comparisons look at the instant only.
class Time {
 public:
  Time() : at_(ZeroInstant()), zone_(absl::UTCTimeZone()) {}
  Time(absl::Time at, absl::TimeZone zone) : at_(at), zone_(zone) {}

  static absl::Time ZeroInstant();
  static Time FromUnix(int64_t seconds, absl::TimeZone zone) {
    return Time(absl::FromUnixSeconds(seconds), zone);
  }
  // The given civil second in `zone`, read as FromWallClock does.
  static Time FromCivil(absl::CivilSecond cs, absl::TimeZone zone);

  absl::Time at() const { return at_; }
  const absl::TimeZone& Zone() const { return zone_; }
  bool IsZero() const { return at_ == ZeroInstant(); }

  // The same instant expressed in another zone.
  Time In(absl::TimeZone zone) const { return Time(at_, zone); }
  // Whole seconds since the Unix epoch, rounded towards minus infinity.
  int64_t Unix() const { return absl::ToUnixSeconds(at_); }
  absl::CivilSecond Civil() const { return absl::ToCivilSecond(at_, zone_); }
  absl::CivilDay Day() const { return absl::ToCivilDay(at_, zone_); }
  // Offset from UTC at this instant, in seconds.
  int OffsetSeconds() const { return zone_.At(at_).offset; }

  Time operator+(absl::Duration d) const { return Time(at_ + d, zone_); }
  Time operator-(absl::Duration d) const { return Time(at_ - d, zone_); }
  absl::Duration operator-(const Time& o) const { return at_ - o.at_; }

  friend bool operator==(const Time& a, const Time& b) { return a.at_ == b.at_; }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (a.at_ < b.at_) return std::strong_ordering::less;
    if (b.at_ < a.at_) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
  }

 private:
  absl::Time at_;
  absl::TimeZone zone_;
};

// The instant a wall-clock time in `zone` stands for. A time the clocks skip when they go forward
// (02:30 on the morning they jump from 02:00 to 03:00) moves forward by the length of the gap
// (03:30), as calendar programs read it; a repeated time is its first occurrence.
absl::Time FromWallClock(absl::CivilSecond cs, const absl::TimeZone& zone);

// "2026-03-02T09:30:00-05:00": the zone's numeric offset ("Z" when it is zero) and fractional
// seconds only when they are not zero.
std::string FormatRFC3339(const Time& t);

// Reads the form above (also with a lowercase 't' or 'z'); the result carries a fixed-offset
// zone. An unreadable text is a kInvalid error naming the text.
Result<Time> ParseRFC3339(std::string_view text);

// Looks a zone up in the zone database compiled into the program (then the system's, for names
// the embedded copy lacks). Paths and names with ".." are refused. Empty means UTC is not
// implied: an empty name is not found.
Result<absl::TimeZone> LoadZone(std::string_view name);

// Like LoadZone, but only for the zones compiled into the program and those registered with
// RegisterZoneData: never the file system. For names that come from outside (calendar feeds):
// an unknown name costs a lookup in a sorted table and leaves nothing behind.
Result<absl::TimeZone> LoadKnownZone(std::string_view name);

// The system's local zone (TZ, /etc/localtime), or UTC when it cannot be read.
absl::TimeZone LocalZone();

// Makes absl read zones from the embedded database first. Programs call it once at start, before
// anything asks absl for a zone; LoadZone, LoadKnownZone, LocalZone and RegisterZoneData make
// sure of it too, so code that only loads zones through them needs no call of its own.
void InstallEmbeddedZoneDatabase();

// Makes `name` load as the zone described by `tzif` (TZif version 2 bytes), for zones that
// exist only in some outside data (a calendar feed's own definition). The first registration
// of a name wins, and a name must be registered before anything looks it up: the zone library
// remembers every name it was asked for, found or not.
void RegisterZoneData(const std::string& name, std::string tzif);

// The zone names compiled into the program (for tests and tools).
size_t EmbeddedZoneCount();
// Those names, in ascending byte order: the zones a person can choose from.
std::span<const char* const> EmbeddedZoneNames();
// Whether `name` is one of them exactly.
bool IsEmbeddedZone(std::string_view name);

// The name of the zone that the local zone file at `path` (normally /etc/localtime) is a link
// to, among the zones compiled into the program ("Europe/Berlin" for a link to
// /usr/share/zoneinfo/Europe/Berlin); empty when the file is missing, is a plain zone file of its
// own or links to no zone we carry. This is how the machine's own zone setting reads as a name.
std::string ZoneNameLinkedFrom(const std::string& path);

}  // namespace base
