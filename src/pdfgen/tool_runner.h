// Runs the independent PDF readers (qpdf, poppler) that the tests check our files with.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/file.h"

namespace pdfgen::readers {

struct RunResult {
  int status = -1;
  std::string out;  // standard output and standard error together
};

// Runs a shell command line; the caller quotes nothing because it only passes its own temporary
// paths and fixed arguments.
inline RunResult RunTool(const std::string& cmd) {
  RunResult r;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Standard output only (stderr is dropped), for JSON and text that must be parsed.
inline RunResult RunOut(const std::string& cmd) { return RunTool(cmd + " 2>/dev/null"); }

}  // namespace pdfgen::readers
