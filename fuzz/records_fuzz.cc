// Feeds arbitrary bytes to the data folder's decoders (config, state, local meetings, slot
// assignments): a damaged file must give an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "cal/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Result<nlohmann::json> j = base::ParseJSON(text);
  if (!j) return 0;
  cal::Config config;
  if (cal::FromJSON(*j, config)) (void)base::EncodeJSON(cal::ToJSON(config));
  cal::State state;
  if (cal::FromJSON(*j, state)) (void)base::EncodeJSON(cal::ToJSON(state));
  std::vector<cal::Event> events;
  if (cal::EventsFromJSON(*j, events)) (void)base::EncodeJSON(cal::EventsToJSON(events));
  std::map<std::string, cal::Assignment> blocks;
  if (cal::BlocksFromJSON(*j, blocks)) (void)base::EncodeJSON(cal::BlocksToJSON(blocks));
  return 0;
}
