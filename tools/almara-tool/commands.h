// The subcommands of almara-tool. Each takes the arguments after its name and returns the
// process exit status (0 success, 1 failure, 2 bad usage), writing errors to standard error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace almara_tool {

using Args = std::vector<std::string>;

int NotebookCmd(const Args& args);
int LinesCmd(const Args& args);  // RunLines on standard output and error
int RunLines(const Args& args, std::ostream& out, std::ostream& err);
int IcsCmd(const Args& args);
int NotesCmd(const Args& args);  // RunNotes on standard error
int RunNotes(const Args& args, std::ostream& err);

}  // namespace almara_tool
