// almara-tool: desktop helpers for looking at what the tablet program reads and writes.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/time.h"
#include "commands.h"

namespace {

// A subcommand's typed name, its entry point, and the usage line that Usage() prints for it.
struct Command {
  std::string_view name;
  int (*run)(const almara_tool::Args&);
  std::string_view usage;
};

// One line per subcommand.
constexpr Command kCommands[] = {
    {"notebook", almara_tool::NotebookCmd,
     "notebook --year Y [--data DIR] [--device paperpro|move] --out FILE.pdf"},
    {"lines", almara_tool::LinesCmd, "lines FILE [--png OUT --device paperpro|move]"},
    {"ics", almara_tool::IcsCmd,
     "ics FILE [--tz ZONE] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--source NAME]"},
    {"notes", almara_tool::NotesCmd,
     "notes --library DIR --data DIR (--day YYYY-MM-DD | --meeting ID) --out FILE.pdf|.png"},
};

// Lists every subcommand's usage line on stderr and returns 2, the status for a bad command line.
int Usage() {
  std::fputs("usage: almara-tool COMMAND [ARGS]\n", stderr);
  for (const Command& c : kCommands) {
    std::fprintf(stderr, "  almara-tool %.*s\n", static_cast<int>(c.usage.size()), c.usage.data());
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  base::InstallEmbeddedZoneDatabase();
  // A missing command and an unknown one both end in Usage() and status 2.
  if (argc < 2) return Usage();
  std::string_view name = argv[1];
  for (const Command& c : kCommands) {
    // Names must match exactly. The command receives only the arguments after its name.
    if (c.name == name) return c.run(almara_tool::Args(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "almara-tool: unknown command %.*s\n", static_cast<int>(name.size()),
               name.data());
  return Usage();
}
