// A full "paperpro" year with 2,000 meetings: build time, file size, pages per second and the
// process's peak memory. Meetings come from a fixed-seed generator, so every run builds the same
// notebook; the argument is the percentage of titles in Chinese, Japanese, Korean and emoji
// (drawn with the fallback faces). Run: build/bench/pdfgen/pdfgen_bench
#include <sys/resource.h>

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "base/time.h"
#include "pdfgen/pdfgen.h"

namespace {

// Deterministic meetings. Each title has 2 to 6 words, taken all from the CJK/emoji list with
// probability worldPercent percent and otherwise from the English list.
std::vector<cal::Event> Meetings(int year, int count, absl::TimeZone zone, int worldPercent) {
  static const char* kWorld[] = {"项目", "会议", "季度", "计划", "打ち合わせ", "定例",
                                 "週次", "주간", "회의", "팀",   "점검",       "🎉",
                                 "🚀",   "☕",   "📅",   "✈️"};
  static const char* kWords[] = {"Budget", "review",    "Team",     "sync", "Design",  "Planning",
                                 "1:1",    "Quarterly", "customer", "call", "Hiring",  "panel",
                                 "Retro",  "Standup",   "roadmap",  "Café", "offsite", "kickoff"};
  uint64_t s = 0x9E3779B97F4A7C15ULL;
  // One 64-bit linear congruential step, then the top 31 bits (s >> 33) reduced mod n, giving a
  // value in [0, n). The high bits are used because an LCG's low bits repeat with short periods.
  auto next = [&s](uint64_t n) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return (s >> 33) % n;
  };
  std::vector<cal::Event> out;
  for (int i = 0; i < count; ++i) {
    cal::Event e;
    e.ID = "bench-" + std::to_string(i);
    // next(5) is 0 to 4, so a title has 2 to 6 words.
    int words = 2 + static_cast<int>(next(5));
    // With worldPercent 10, next(100) < 10 holds for about one title in ten. With 0 it never
    // holds.
    const bool world = static_cast<int>(next(100)) < worldPercent;
    for (int w = 0; w < words; ++w) {
      e.Title += std::string(w ? " " : "") + (world ? kWorld[next(16)] : kWords[next(18)]);
    }
    // Any of the first 365 days from 1 January.
    absl::CivilDay day = absl::CivilDay(year, 1, 1) + static_cast<int>(next(365));
    // About one meeting in twenty is all-day, running from that day's midnight to the next in
    // `zone`.
    e.AllDay = next(20) == 0;
    if (e.AllDay) {
      e.Start = base::Time::FromCivil(absl::CivilSecond(day), zone);
      e.End = base::Time::FromCivil(absl::CivilSecond(day + 1), zone);
    } else {
      // Starts fall on quarter hours from 7:00 to 17:45: the hour is 7 + 0..10, and the minute is
      // 0, 15, 30 or 45.
      e.Start = base::Time::FromCivil(
          absl::CivilSecond(day.year(), day.month(), day.day(), 7 + static_cast<int>(next(11)),
                            15 * static_cast<int>(next(4)), 0),
          zone);
      // Lengths from 15 to 120 minutes, in 15-minute steps.
      e.End = e.Start + absl::Minutes(15 + 15 * static_cast<int64_t>(next(8)));
    }
    e.Source = "Work";
    out.push_back(e);
  }
  cal::Sort(out);
  return out;
}

void BM_FullYearPaperPro(benchmark::State& state) {
  absl::TimeZone zone = *base::LoadZone("America/Toronto");
  pdfgen::Options opt;
  opt.Year = 2026;
  opt.Device = pdfgen::PaperPro();
  opt.Loc = zone;
  // A fixed "today" and update time, so every run draws the same notebook.
  opt.Today = base::Time::FromCivil(absl::CivilSecond(2026, 3, 5, 9, 7, 0), zone);
  opt.Updated = opt.Today;
  opt.Events = Meetings(2026, 2000, zone, static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string pdf;
    // The sink appends each chunk to one string, so `bytes` is the whole file's size. The string
    // starts empty on every iteration.
    auto st = pdfgen::Build(
        [&pdf](std::string_view b) {
          pdf.append(b);
          return base::Ok();
        },
        opt);
    if (!st) state.SkipWithError(st.error().message().c_str());
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.data());
  }
  // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB. It is the process's peak over
  // everything run so far, including earlier arguments.
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_RSS_MB"] = static_cast<double>(ru.ru_maxrss) / 1024;
  // The page count per iteration is multiplied by the iteration count and divided by the elapsed
  // time, which reports pages per second.
  state.counters["pages_per_s"] = benchmark::Counter(static_cast<double>(pdfgen::Pages(2026)),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
// Runs with 0% and 10% CJK/emoji titles.
BENCHMARK(BM_FullYearPaperPro)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
