// The records the application's state is grouped in, one per flow. App holds one of each, guarded
// by its mutex; tests hold copies of them through AppPeer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/time.h"
#include "cal/event.h"

namespace app {

// The port the calendar-linking page is served on unless another is asked for.
inline constexpr int kWebPort = 8765;

// The meeting draft of the editor.
struct DraftState {
  std::string draftID;  // the meeting being edited; empty for a new one
  std::string draftTitle;
  base::Time draftDay;  // 00:00
  int draftStart = 0;   // minutes after midnight
  int draftLen = 0;     // minutes
  bool draftAllDay = false;
  bool shift = false;  // the keyboard's shift
};

// The meeting shown on the detail screen.
struct MeetingState {
  cal::Event detail;
  bool confirmDelete = false;
};

// The notebook screen: the year to build and the confirmations it asks for.
struct NotebookState {
  int nbYear = 0;
  bool nbConfirm = false;
  std::string confirmRemove;  // name of the calendar awaiting a second Remove tap
  int calPage = 0;            // the page of the calendar list shown, when it needs pages
};

// The day page's view.
struct PageState {
  bool pageMeet = false;  // meeting notes instead of the day's notes
  double pageY = -1;      // requested scroll offset; -1 lets the page screen choose
  double pageYShown = 0;  // offset last shown
  double pageVis = 0;     // visible height
};

// The calendar-linking page.
struct WebState {
  std::string webCode;
  bool webOn = false;
  int webPort = kWebPort;
  std::string webHost;  // the one address it listens on; empty for all of them
};

// The sync task. One runs at a time; a request while it runs joins it.
struct SyncState {
  bool running = false;
  bool shown = false;        // it reports through busy and msg
  bool again = false;        // run once more when it ends
  bool afterBuild = false;   // asked for during a build: starts when the build ends
  uint64_t listVersion = 0;  // the calendar list it started with
  // The calendars a reported "Sync problem: " names, and that line as it was set: the line follows
  // the calendar list until something else replaces it.
  struct Problem {
    std::string name, url, text;  // text: "<name>: <error>"
  };
  std::vector<Problem> problems;
  std::string problemMsg;
};

// The notebook build. One runs at a time, never beside a sync that reports.
struct BuildState {
  enum Phase { kIdle, kBuilding, kRestarting };
  Phase phase = kIdle;
  int year = 0;
};

}  // namespace app
