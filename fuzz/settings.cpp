// Fuzzes the settings store reader: any text must load into a valid set of options.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string xml(reinterpret_cast<const char*>(data), size);
  auto values = tarvex::common::SettingsFromXml(xml);
  tarvex::common::Settings settings;
  settings.LoadFromValues(values);
  // What was read must survive a write and a second read unchanged.
  auto again = tarvex::common::SettingsFromXml(tarvex::common::SettingsToXml(settings.ToValues()));
  tarvex::common::Settings second;
  second.LoadFromValues(again);
  if (second.ToValues() != settings.ToValues()) __builtin_trap();
  return 0;
}
