#include "stations/RecommendedJS.h"

#include "Util/src/LogStream.h"
#include "stations/Recommended.h"

namespace Vorlyn {
namespace Stations {

RecommendedJS::RecommendedJS(CefRefPtr<CefV8Context> context, Recommended* owner, Data* catalogue)
    : StationListJS(context, catalogue, "RecommendedStationsJSObject"), m_owner(owner) {
    m_ownerConnection = owner->connect([this] { update(); });
}

RecommendedJS::~RecommendedJS() {
    VORLYN_LOG(Logging::Trace, "RecommendedStationsJSObject") << "Recommended stations page object destroyed";
}

void RecommendedJS::registerFunctions(CefRefPtr<CefV8Value> object) {
    makeDataValue(object);
    registerFunction("refresh", new FunctionFunctorImpl<RecommendedJS>(this, &RecommendedJS::refresh));
    update();
}

void RecommendedJS::update() { showList(m_owner->recommendedStationKeys(), kShownStations); }

bool RecommendedJS::refresh(const CefV8ValueList&, CefRefPtr<CefV8Value>&, CefString&) {
    update();
    return true;
}

}  // namespace Stations
}  // namespace Vorlyn
