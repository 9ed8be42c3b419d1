// The calendar engine's records and their JSON form in the data folder. The JSON keys and their
// order are fixed: these files outlive program versions.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/time.h"
#include "cal/event.h"

namespace cal {

// One linked feed.
struct Calendar {
  std::string Name;  // shown to the user; the Source of its meetings
  std::string URL;   // as entered; a private link, never logged or shown in errors
};

// "config.json".
struct Config {
  std::string Timezone;
  std::string WeekStart;
  std::vector<Calendar> Calendars;
  int BusyMedium = 0;
  int BusyHigh = 0;
  double Density = 0;
  std::string RefreshMode;

  // What a new data folder starts with.
  static Config Defaults();
};

// The result of the last sync of one calendar.
struct SourceStatus {
  std::string Name;
  bool OK = false;
  std::string Error;
  int Events = 0;
  base::Time When;
};

// A notebook installed into the tablet's library for one year.
struct Notebook {
  std::string UUID;
  std::string Device;
  base::Time Updated;
  std::string Hash;

  friend bool operator==(const Notebook&, const Notebook&) = default;
};

// "state.json".
struct State {
  base::Time LastSync;
  std::vector<SourceStatus> Sources;
  std::map<std::string, Notebook> Notebooks;  // keyed by the year's decimal text
  // New notebooks whose library files are being written ("pendingNotebooks", left out when
  // empty), recorded before the first file is written: after a power cut the next start knows
  // which library files are ours, and adopts or removes them instead of making a second one.
  std::map<std::string, Notebook> pending;
  // The user let the calendar page show the handwriting ("shareNotes", left out while off).
  bool shareNotes = false;
};

// Slot assignment of one day and kind: meeting ID -> slot number.
using Assignment = std::map<std::string, int>;

// Encoders: ordered records for files. Decoders fill `out` and return an error for a value of
// the wrong shape (a missing key leaves the field as it was).
nlohmann::ordered_json ToJSON(const Event& e);
nlohmann::ordered_json ToJSON(const Config& c);
nlohmann::ordered_json ToJSON(const State& s);
nlohmann::ordered_json EventsToJSON(const std::vector<Event>& events);
nlohmann::ordered_json BlocksToJSON(const std::map<std::string, Assignment>& blocks);

base::Status FromJSON(const nlohmann::json& j, Event& out);
base::Status FromJSON(const nlohmann::json& j, Config& out);
base::Status FromJSON(const nlohmann::json& j, State& out);
base::Status EventsFromJSON(const nlohmann::json& j, std::vector<Event>& out);
base::Status BlocksFromJSON(const nlohmann::json& j, std::map<std::string, Assignment>& out);

}  // namespace cal
