// Texts that decode machine types, file characteristics, subsystems and section
// characteristics for the header detail views.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::dumps {

// "Intel 386", "AMD64 (K8)", ...; "Unknown" for anything not listed.
std::string MachineText(uint16_t machine);

// One text per set bit, in the order the file header view lists them.
std::vector<std::string> FileCharacteristicsTexts(uint16_t characteristics);

// "Windows GUI subsystem." and so on; empty for a value without a text.
std::string SubsystemText(uint16_t subsystem);

// The section characteristics list, with at most one alignment text.
std::vector<std::string> SectionCharacteristicsTexts(uint32_t characteristics);

// "VXD", "Win16", "NT", "DOS" or "Unknown" for the image helper's kind value.
std::string ImageTypeText(uint16_t kind);

}  // namespace tarvex::dumps
