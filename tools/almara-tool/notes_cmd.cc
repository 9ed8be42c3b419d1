// almara-tool notes --library DIR --data DIR (--day YYYY-MM-DD | --meeting ID) --out FILE
//
// The handwriting of one meeting or of one day's notes page, from a copy of the tablet's library
// folder and data folder, as a PDF (FILE.pdf) or a picture (FILE.png): what the calendar page
// hands out, for backups and for files copied over USB.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "base/file.h"
#include "cal/store.h"
#include "commands.h"
#include "notes/notes.h"

namespace almara_tool {
namespace {

constexpr std::string_view kUsage =
    "usage: almara-tool notes --library DIR --data DIR (--day YYYY-MM-DD | --meeting ID) "
    "--out FILE.pdf|.png\n";

}  // namespace

int RunNotes(const Args& args, std::ostream& err) {
  std::string library, data, day, meeting, out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* target = a == "--library"   ? &library
                          : a == "--data"    ? &data
                          : a == "--day"     ? &day
                          : a == "--meeting" ? &meeting
                          : a == "--out"     ? &out
                                             : nullptr;
    if (target == nullptr || i + 1 >= args.size() || !target->empty()) {
      err << kUsage;
      return 2;
    }
    *target = args[++i];
  }
  const bool pdf = out.ends_with(".pdf"), png = out.ends_with(".png");
  if (library.empty() || data.empty() || day.empty() == meeting.empty() || !(pdf || png)) {
    err << kUsage;
    return 2;
  }
  std::optional<absl::CivilDay> date;
  if (!day.empty() && !(date = notes::ParseDay(day))) {
    err << "almara-tool notes: " << day << " is not a date (YYYY-MM-DD)\n";
    return 2;
  }
  // Opening a missing folder would create it: a mistyped path must not leave one behind.
  for (const std::string* dir : {&library, &data}) {
    std::error_code ec;
    if (!std::filesystem::is_directory(*dir, ec)) {
      err << "almara-tool notes: " << *dir << ": no such folder\n";
      return 1;
    }
  }
  auto store = cal::Store::Open(data);
  if (!store) {
    err << "almara-tool notes: " << store.error().message() << "\n";
    return 1;
  }
  const notes::Source src{.store = store->get(), .libDir = library};
  base::Result<notes::Notes> n =
      date ? notes::DayNotes(src, *date) : notes::MeetingNotes(src, meeting);
  if (!n) {
    err << "almara-tool notes: " << (date ? day : meeting) << ": " << n.error().message() << "\n";
    return 1;
  }
  base::Result<std::string> bytes = pdf ? notes::Pdf(*n) : notes::Picture(*n);
  if (!bytes) {
    err << "almara-tool notes: " << bytes.error().message() << "\n";
    return 1;
  }
  if (base::Status st = base::WriteFileAtomic(out, *bytes); !st) {
    err << "almara-tool notes: " << out << ": " << st.error().message() << "\n";
    return 1;
  }
  return 0;
}

int NotesCmd(const Args& args) { return RunNotes(args, std::cerr); }

}  // namespace almara_tool
