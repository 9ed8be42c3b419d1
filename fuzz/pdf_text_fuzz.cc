// Meeting titles come from outside (feeds): arbitrary bytes as a title must draw, shorten and
// embed (font subset, ToUnicode, outline text) into a document that still assembles, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pdfgen/gen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view title(reinterpret_cast<const char*>(data), size < 4096 ? size : 4096);
  pdfgen::Options o;
  o.Year = 2026;
  o.Device = pdfgen::Move();
  o.Loc = absl::UTCTimeZone();
  auto g = pdfgen::detail::newGen(o);
  g->AddFonts();
  g->newPage();
  for (double max : {0.0, 40.0, 200.0}) {
    std::string s = g->fit(title, true, 9, max);
    g->text(s, max > 100, pdfgen::detail::kCharcoal, 'C', 100, 100 + max, 9);
  }
  g->pdf.AddOutline(title, 0, 0, 0);
  g->ClosePage();
  auto out = g->pdf.Output();
  if (!out) std::abort();
  return 0;
}
