/*
 * Carries two switches from one command line to another and turns them into the audio library's
 * network configuration, with both functions taking the names from one table.
 */
#include "audio/NetworkSwitches.h"

#include "Util/src/LogStream.h"
#include "bass/BassControl.h"
#include "hostrules/HostResolverRules.h"

namespace Vorlyn {
namespace Audio {

namespace {

// applyNetworkSwitches() reads this by position: index 0 must stay the resolver rules and index 1
// the CA file.
const char* const kSwitches[] = {"host-resolver-rules", "extra-ca-file"};

}  // namespace

void forwardNetworkSwitches(CefRefPtr<CefCommandLine> from, CefRefPtr<CefCommandLine> to) {
    if (!from || !to)
        return;
    for (const char* name : kSwitches) {
        // A switch that is absent stays absent on the target instead of arriving there with an
        // empty value.
        if (from->HasSwitch(name))
            to->AppendSwitchWithValue(name, from->GetSwitchValue(name));
    }
}

void applyNetworkSwitches(CefRefPtr<CefCommandLine> commandLine) {
    if (!commandLine)
        return;
    HostRules::ParsedRules parsed = HostRules::parseResolverRules(commandLine->GetSwitchValue(kSwitches[0]).ToString());
    for (const std::string& problem : parsed.problems)
        VORLYN_LOG(Logging::Warning, "Audio").setEventName(QStringLiteral("hostResolverRuleSkipped"))
            << QString::fromStdString(problem);
    bass::NetConfig config;
    config.hostRules = std::move(parsed.rules);
    config.extraCaFile = commandLine->GetSwitchValue(kSwitches[1]).ToString();
    bass::control::setNetConfig(config);
}

}  // namespace Audio
}  // namespace Vorlyn
