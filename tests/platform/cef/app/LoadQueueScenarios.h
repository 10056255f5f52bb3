// The load queue's scenarios of cef_net_test_app ("queue-<name>"): one browser of the test servers'
// pages, taken through a script of steps, each run once the word the step before awaits has come
// (a load's end or error, a console line, the end of the page's web process). Every main-frame
// word is printed with the milliseconds since the step that awaits it began ("after=").
// A word not come within a minute is said ("no word ... within") and ends the run.
// Thread: TID_UI.
#pragma once

#include <string>

// Whether `scenario` is one of the load queue's: the servers map "slow.tarsek.com" for them.
bool isQueueScenario(const std::string& scenario);
// Creates the scenario's browser; nothing for another scenario.
void startQueueScenario(const std::string& scenario);
