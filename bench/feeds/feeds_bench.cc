// Reads and expands one feed over the three-year window, the way a sync does, and prints
// throughput and peak memory. Usage: feeds_bench FEED.ics [runs]
//
// Peak memory is the process's high-water mark while parsing, measured from before the feed
// was read, so it counts the feed's own bytes as well as everything the reader builds. Its
// target grows with the feed and with the meetings it yields: 3 bytes per feed byte plus
// kMeetingBudget per meeting (a meeting record with its texts is about 250 bytes).

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <absl/time/clock.h>
#include <fmt/format.h>

#include "base/file.h"
#include "cal/ics.h"

namespace {

// CPU seconds this process has used: on a shared machine the wall clock also counts other
// people's work.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// VmRSS or VmHWM of this process in KiB.
long Status(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size() + 1);
  }
  return -1;
}

void ResetPeak() {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd >= 0) {
    (void)!::write(fd, "5", 1);
    ::close(fd);
  }
}

constexpr double kMeetingBudget = 400;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: feeds_bench FEED.ics [runs]\n");
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  absl::TimeZone zone = *base::LoadZone("America/Toronto");
  base::Time from = base::Time::FromCivil(absl::CivilSecond(2025, 1, 1, 0, 0, 0), zone);
  base::Time to = base::Time::FromCivil(absl::CivilSecond(2028, 1, 1, 0, 0, 0), zone);
  // Warm the zone cache so the baseline holds the program, not first-use allocations.
  (void)cal::ParseICS("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", "x", zone, from, to);

  ResetPeak();
  long base = Status("VmRSS:");
  base::Result<std::string> body = base::ReadFile(argv[1]);
  if (!body) {
    std::fprintf(stderr, "feeds_bench: %s\n", body.error().message().c_str());
    return 1;
  }
  double best = 1e30, bestCpu = 1e30;
  size_t events = 0;
  for (int i = 0; i < runs; ++i) {
    absl::Time t0 = absl::Now();
    double c0 = CpuSeconds();
    auto r = cal::ParseICS(*body, "Bench", zone, from, to);
    double secs = absl::ToDoubleSeconds(absl::Now() - t0);
    bestCpu = std::min(bestCpu, CpuSeconds() - c0);
    if (!r) {
      std::fprintf(stderr, "feeds_bench: %s\n", r.error().message().c_str());
      return 1;
    }
    events = r->size();
    best = std::min(best, secs);
  }
  long peak = Status("VmHWM:");
  double mb = static_cast<double>(body->size()) / 1e6;
  const double peakBytes = (peak - base) * 1024.0;
  const double target =
      3.0 * static_cast<double>(body->size()) + kMeetingBudget * static_cast<double>(events);
  fmt::print(
      "feed_bytes {}\nmeetings {}\nbest_seconds {:.4f}\nbest_cpu_seconds {:.4f}\n"
      "MB_per_s {:.1f}\nMB_per_cpu_s {:.1f}\npeak_extra_MiB {:.1f}\npeak_over_feed {:.2f}\n"
      "peak_target_MiB {:.1f}\npeak_within_target {}\n",
      body->size(), events, best, bestCpu, mb / best, mb / bestCpu, peakBytes / 1048576.0,
      peakBytes / static_cast<double>(body->size()), target / 1048576.0,
      peakBytes <= target ? "yes" : "NO");
  return 0;
}
