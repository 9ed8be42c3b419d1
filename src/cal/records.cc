/*
 * Converts the calendar engine's records between their structs and the JSON kept in the data
 * folder. Encoders build each ordered_json key by key, so a file's key order is the order of the
 * assignments below. Empty lists are written as null, and optional fields are left out while they
 * hold their zero value. Decoders go through Fields, which writes each present key straight into
 * an existing record, skips absent or null keys and keeps only the first type error. Lists and
 * nested objects go through ListFromJSON or Nested, and an inner error comes back prefixed with
 * its key.
 */
#include "cal/records.h"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace cal {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Reads fields of one JSON object into a record. A missing key or a null leaves the field as it
// was; a value of the wrong type is an error (the first one is kept).
class Fields {
 public:
  // Null is accepted like an empty object: Find then returns nullptr for every key, the record
  // keeps all its fields and Status stays ok. Any other type records the error at once, and since
  // Find checks status_ first, no later Get writes to the record.
  Fields(const json& j, std::string_view what) : j_(j) {
    if (!j.is_object() && !j.is_null()) Fail(fmt::format("{}: want an object", what));
  }

  void Get(const char* key, std::string& out) {
    if (const json* v = Find(key)) {
      if (v->is_string()) {
        out = v->get<std::string>();
      } else {
        Fail(fmt::format("\"{}\": want a string", key));
      }
    }
  }
  void Get(const char* key, bool& out) {
    if (const json* v = Find(key)) {
      if (v->is_boolean()) {
        out = v->get<bool>();
      } else {
        Fail(fmt::format("\"{}\": want true or false", key));
      }
    }
  }
  void Get(const char* key, int& out) {
    if (const json* v = Find(key)) {
      // The range is checked before the cast, so 3000000000 fails instead of wrapping. A float
      // such as 1.5 is not is_number_integer and fails too.
      if (v->is_number_integer() && v->get<int64_t>() >= INT32_MIN &&
          v->get<int64_t>() <= INT32_MAX) {
        out = static_cast<int>(v->get<int64_t>());
      } else {
        Fail(fmt::format("\"{}\": want a whole number", key));
      }
    }
  }
  void Get(const char* key, double& out) {
    if (const json* v = Find(key)) {
      if (v->is_number()) {
        // Integers are accepted as well, so a density written as 1 by Number reads back as 1.0.
        out = v->get<double>();
      } else {
        Fail(fmt::format("\"{}\": want a number", key));
      }
    }
  }
  void Get(const char* key, base::Time& out) {
    std::string text;
    // Checked before the string Get, so an absent or null key leaves `out` as it was.
    if (Find(key) == nullptr) return;
    Get(key, text);
    // The string Get has just recorded an error for a non-string value.
    if (!status_) return;
    base::Result<base::Time> t = base::ParseRFC3339(text);
    if (t) {
      out = *t;
    } else {
      // Not the time parser's message: it quotes the text, and errors never repeat a file's
      // contents.
      Fail(fmt::format("\"{}\": want an RFC 3339 time", key));
    }
  }
  // A nested value handed to `decode` when present and not null.
  template <class F>
  void Nested(const char* key, F&& decode) {
    if (const json* v = Find(key)) {
      base::Status st = decode(*v);
      // Prefixes the inner message with the key. For example, a calendar holding "name": 1 fails
      // in its own Fields as "\"name\": want a string". It then reaches the user as
      // "\"calendars\": \"name\": want a string".
      if (!st) Fail(fmt::format("\"{}\": {}", key, st.error().message()));
    }
  }

  base::Status Status() const { return status_; }

 private:
  const json* Find(const char* key) {
    // After the first error every lookup misses, so later Get and Nested calls do nothing and that
    // first error is the one reported.
    if (!status_ || !j_.is_object()) return nullptr;
    // Through the object itself: GCC's -Wnull-dereference sees a possible null in the json
    // iterator's dereference once sanitizers change its inlining.
    const json::object_t& fields = j_.get_ref<const json::object_t&>();
    auto it = fields.find(key);
    // A null value counts as absent.
    if (it == fields.end() || it->second.is_null()) return nullptr;
    return &it->second;
  }
  void Fail(std::string message) {
    // Later failures are dropped so the message names the first bad key.
    if (status_) status_ = base::Error(std::move(message), base::Code::kInvalid);
  }

  const json& j_;
  base::Status status_;
};

template <class T, class F>
base::Status ListFromJSON(const json& j, std::vector<T>& out, F&& decode) {
  // Null leaves `out` unchanged. Items are decoded into a fresh vector from default-constructed T
  // values and assigned only once all succeed, so one bad item leaves the old list in place.
  if (j.is_null()) return base::Ok();
  if (!j.is_array()) return base::Error("want a list", base::Code::kInvalid);
  std::vector<T> items;
  items.reserve(j.size());
  for (const json& v : j) {
    T item;
    TRY(decode(v, item));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return base::Ok();
}

// Whole-valued numbers print as integers (1, not 1.0), as the files have always held them.
ordered_json Number(double d) {
  // For example, 1.0 becomes the integer 1, while 1.25, NaN and infinity stay doubles. The 1e15
  // bound keeps the cast inside int64_t and below 2^53, where every whole double is exact.
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
    return static_cast<int64_t>(d);
  }
  return d;
}

ordered_json ToJSON(const Calendar& c) {
  ordered_json j;
  j["name"] = c.Name;
  j["url"] = c.URL;
  return j;
}

ordered_json ToJSON(const SourceStatus& s) {
  ordered_json j;
  j["name"] = s.Name;
  j["ok"] = s.OK;
  // Left out when empty; decoding a file without it leaves Error as the caller had it.
  if (!s.Error.empty()) j["error"] = s.Error;
  j["events"] = s.Events;
  j["when"] = base::FormatRFC3339(s.When);
  return j;
}

ordered_json ToJSON(const Notebook& n) {
  ordered_json j;
  j["uuid"] = n.UUID;
  j["device"] = n.Device;
  j["updated"] = base::FormatRFC3339(n.Updated);
  j["hash"] = n.Hash;
  return j;
}

base::Status FromJSON(const json& j, Calendar& out) {
  Fields f(j, "calendar");
  f.Get("name", out.Name);
  f.Get("url", out.URL);
  return f.Status();
}

base::Status FromJSON(const json& j, SourceStatus& out) {
  Fields f(j, "source");
  f.Get("name", out.Name);
  f.Get("ok", out.OK);
  f.Get("error", out.Error);
  f.Get("events", out.Events);
  f.Get("when", out.When);
  return f.Status();
}

base::Status FromJSON(const json& j, Notebook& out) {
  Fields f(j, "notebook");
  f.Get("uuid", out.UUID);
  f.Get("device", out.Device);
  f.Get("updated", out.Updated);
  f.Get("hash", out.Hash);
  return f.Status();
}

}  // namespace

Config Config::Defaults() {
  Config c;
  c.Timezone = "America/Toronto";
  c.WeekStart = "monday";
  return c;
}

ordered_json ToJSON(const Event& e) {
  ordered_json j;
  j["id"] = e.ID;
  j["title"] = e.Title;
  j["start"] = base::FormatRFC3339(e.Start);
  j["end"] = base::FormatRFC3339(e.End);
  if (e.AllDay) j["allDay"] = true;
  if (!e.Location.empty()) j["location"] = e.Location;
  j["source"] = e.Source;
  return j;
}

ordered_json ToJSON(const Config& c) {
  ordered_json j;
  j["timezone"] = c.Timezone;
  j["weekStart"] = c.WeekStart;
  // Null rather than [], so an unchanged default Config writes the same bytes. On reading, null
  // leaves Calendars as it was.
  if (c.Calendars.empty()) {
    j["calendars"] = nullptr;
  } else {
    j["calendars"] = ordered_json::array();
    for (const Calendar& cal : c.Calendars) j["calendars"].push_back(ToJSON(cal));
  }
  // Zero means the key is left out. Reading such a file leaves the field at the caller's value,
  // which is 0 for a default Config.
  if (c.BusyMedium != 0) j["busyMedium"] = c.BusyMedium;
  if (c.BusyHigh != 0) j["busyHigh"] = c.BusyHigh;
  if (c.Density != 0) j["density"] = Number(c.Density);
  if (!c.RefreshMode.empty()) j["refreshMode"] = c.RefreshMode;
  return j;
}

ordered_json ToJSON(const State& s) {
  ordered_json j;
  j["lastSync"] = base::FormatRFC3339(s.LastSync);
  if (s.Sources.empty()) {
    j["sources"] = nullptr;
  } else {
    j["sources"] = ordered_json::array();
    for (const SourceStatus& st : s.Sources) j["sources"].push_back(ToJSON(st));
  }
  j["notebooks"] = ordered_json::object();
  // Years written as four-digit text sort in numeric order.
  for (const auto& [year, nb] : s.Notebooks) j["notebooks"][year] = ToJSON(nb);  // map: sorted
  // Only while an install is under way, so state.json otherwise reads as it always did.
  for (const auto& [year, nb] : s.pending) j["pendingNotebooks"][year] = ToJSON(nb);
  if (s.shareNotes) j["shareNotes"] = true;
  return j;
}

ordered_json EventsToJSON(const std::vector<Event>& events) {
  ordered_json j = ordered_json::array();
  for (const Event& e : events) j.push_back(ToJSON(e));
  return j;
}

ordered_json BlocksToJSON(const std::map<std::string, Assignment>& blocks) {
  ordered_json j = ordered_json::object();
  for (const auto& [day, assignment] : blocks) {
    ordered_json a = ordered_json::object();
    // Each meeting ID maps to its slot number in the map's sorted key order.
    for (const auto& [id, slot] : assignment) a[id] = slot;
    j[day] = std::move(a);
  }
  return j;
}

base::Status FromJSON(const json& j, Event& out) {
  Fields f(j, "meeting");
  f.Get("id", out.ID);
  f.Get("title", out.Title);
  f.Get("start", out.Start);
  f.Get("end", out.End);
  f.Get("allDay", out.AllDay);
  f.Get("location", out.Location);
  f.Get("source", out.Source);
  return f.Status();
}

base::Status FromJSON(const json& j, Config& out) {
  Fields f(j, "config");
  f.Get("timezone", out.Timezone);
  f.Get("weekStart", out.WeekStart);
  // Nested never passes null here, so ListFromJSON only meets an array or an error case.
  f.Nested("calendars", [&](const json& v) {
    return ListFromJSON(v, out.Calendars,
                        [](const json& item, Calendar& c) { return FromJSON(item, c); });
  });
  f.Get("busyMedium", out.BusyMedium);
  f.Get("busyHigh", out.BusyHigh);
  f.Get("density", out.Density);
  f.Get("refreshMode", out.RefreshMode);
  return f.Status();
}

base::Status FromJSON(const json& j, State& out) {
  Fields f(j, "state");
  f.Get("lastSync", out.LastSync);
  f.Get("shareNotes", out.shareNotes);
  f.Nested("sources", [&](const json& v) {
    return ListFromJSON(v, out.Sources,
                        [](const json& item, SourceStatus& s) { return FromJSON(item, s); });
  });
  // Both maps share one decoder. Entries are merged into the existing map by year, so years
  // already in `out` but absent from the file are kept. A bad entry stops the loop after earlier
  // entries of the same object were stored.
  for (auto [key, target] :
       {std::pair{"notebooks", &out.Notebooks}, std::pair{"pendingNotebooks", &out.pending}}) {
    f.Nested(key, [&](const json& v) -> base::Status {
      // An array or a scalar here is an error. Null never reaches this point, because Nested skips
      // it.
      if (!v.is_object()) return base::Error("want an object", base::Code::kInvalid);
      for (const auto& [year, item] : v.items()) {
        Notebook nb;
        TRY(FromJSON(item, nb));
        (*target)[year] = std::move(nb);
      }
      return base::Ok();
    });
  }
  return f.Status();
}

base::Status EventsFromJSON(const json& j, std::vector<Event>& out) {
  return ListFromJSON(j, out, [](const json& item, Event& e) { return FromJSON(item, e); });
}

base::Status BlocksFromJSON(const json& j, std::map<std::string, Assignment>& out) {
  if (j.is_null()) return base::Ok();
  if (!j.is_object()) return base::Error("want an object", base::Code::kInvalid);
  std::map<std::string, Assignment> blocks;
  for (const auto& [day, assignment] : j.items()) {
    // The day is created before the null check, so a null day reads back as an empty assignment,
    // the same as {}.
    Assignment& a = blocks[day];
    if (assignment.is_null()) continue;
    if (!assignment.is_object()) {
      return base::Error(fmt::format("\"{}\": want an object", day), base::Code::kInvalid);
    }
    for (const auto& [id, slot] : assignment.items()) {
      if (!slot.is_number_integer()) {
        return base::Error(fmt::format("\"{}\": want a slot number", day), base::Code::kInvalid);
      }
      // Only whole numbers pass the check above, so 1.0 or "0" rejects the whole object.
      a[id] = slot.get<int>();
    }
  }
  // `out` is replaced only once every day decoded, so a failure leaves it untouched.
  out = std::move(blocks);
  return base::Ok();
}

}  // namespace cal
