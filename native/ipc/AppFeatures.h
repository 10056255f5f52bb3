#pragma once
// The optional features of the client that the page switches on: a map from feature number to a
// flag, one per process, mirrored between the renderer (where the page sets it) and the browser
// process. Never stored: every process starts with every feature off.
// Thread: any. The map lives behind a lock and readers get copies; the change signal fires on the
// thread that set the map or on the router's thread when the other process's map arrives.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Util/src/Observable.h"
#include "ipc/CrossProcessObject.h"

namespace Vorlyn {

class AppFeatures : public CrossProcessObject, public Observable<boost::signals2::signal<void()>> {
public:
    enum FEATURE_TYPE : int32_t {
        SHOW_NUVEX_UX_ID = 1,
        NUVEX_STATIONS_FEATURE_ID = 2,
        LYRICS_FEATURE_ID = 3,
        USE_FENX_MANIFEST_API = 4,
        PELLOR_VERSION = 5,
        DISCOVER_ARTIST = 6,
        BITRATE_SWITCHING = 7,
        UNRECOGNIZED_FEATURE = 8,
    };
    typedef std::map<FEATURE_TYPE, bool> FeatureMap;

    // The process's instance, made during static initialisation.
    static AppFeatures& instance();

    // The flag of `feature` in this process; false when the page never set it.
    static bool isFeatureEnabled(FEATURE_TYPE feature);
    // Replaces the map and publishes it, unless it equals the current one (then nothing at all).
    static void setFeatureMap(const FeatureMap& features);
    static FeatureMap featureMap();

    // The feature named by `text` (exact, case-sensitive); UNRECOGNIZED_FEATURE for any other.
    static FEATURE_TYPE featureTypeFromString(const std::string& text);
    // The name of `feature`; empty for a number without one.
    static std::string featureTypeToString(FEATURE_TYPE feature);
    // {"NAME":TRUE,...} in feature order, for logs.
    static std::string featureMapToString(const FeatureMap& features);

protected:
    void onUpdate() override;
    void deserialize(const std::wstring& text) override;
    std::wstring serialize() override;

private:
    AppFeatures();

    mutable std::mutex m_mutex;
    FeatureMap m_features;
};

}  // namespace Vorlyn
