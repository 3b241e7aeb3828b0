// The Beacon sample board as the program carries it: the design script and the stored copy of
// the six design files it writes, plus the design's README, compiled in as plain UTF-8 text.
#pragma once

#include <string_view>
#include <vector>

namespace brindlex::ee {

struct BeaconFile {
    std::string_view name;
    std::string_view text;
};

// design_beacon.py: written into every Beacon export folder and fed to the generator run.
std::string_view beacon_script();

// Beacon.kicad_pcb, Beacon.kicad_sch, Beacon.kicad_pro, sym-lib-table, fp-lib-table,
// pin-map.json and README.md, in that order.
const std::vector<BeaconFile>& stored_beacon_files();

}  // namespace brindlex::ee
