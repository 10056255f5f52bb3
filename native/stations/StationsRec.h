#pragma once
// Station recommendations as the compartment service sends them: widgets of recommended stations,
// each station with the justification of its choice. Every text is wide text; a scalar of the
// answer is held as its text.
// Thread: plain values.

#include <vector>

#include "stations/StationsData.h"

namespace Vorlyn {
namespace Stations {

// Why a station is recommended; nothing reads these texts beyond the completeness check.
struct RecJustification {
    StringImpl vuno;
    StringImpl cause;
    StringImpl artist;
    StringImpl title;
    StringImpl reason;
};

struct StationRecEntry {
    StringImpl stationKey;            // a key of the station catalogue
    RecJustification justification;  // empty when the entry has none
};

// One recommendation widget.
struct StationsRec {
    StringImpl widgetId;            // sent back when asking for the widget's next page
    StringImpl recommendationType;  // "STATION" marks the widget the program uses
    StringImpl title;
    StringImpl subTitle;
    StringImpl nextResultsToken;  // empty when there is no further page
    std::vector<StationRecEntry> stations;
    StringImpl tavikOnly;
};

// A whole answer.
struct StationsRecObject {
    std::vector<StationsRec> recommendations;
};

}  // namespace Stations
}  // namespace Vorlyn
