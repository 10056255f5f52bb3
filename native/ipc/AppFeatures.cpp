/*
 * Holds one map of feature flags per process behind a lock and mirrors it to the other process. A
 * new map is compared and stored under the lock, then published through the base class, which
 * calls back into serialize and onUpdate; a map from the other side arrives through deserialize,
 * again followed by onUpdate, which tells the observers. The mutex is not recursive, so the lock
 * must be released before publishing or notifying.
 */
#include "ipc/AppFeatures.h"

#include <boost/serialization/level.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "Util/src/LogStream.h"
#include "ipc/WideTextArchive.h"

namespace Vorlyn {

namespace {

// The state as the other process reads it: an archive of the flags object at class version 0, with
// its class information and without object tracking, whose body is the map. A text archive of a
// class names no class, so this holder stands for the object in both directions.
struct FeatureState {
    // A reference, so loading fills the caller's map directly and saving makes no further copy.
    AppFeatures::FeatureMap& features;
    template <class Archive>
    void serialize(Archive& archive, unsigned /*version*/) {
        archive & features;
    }
};

}  // namespace

}  // namespace Vorlyn

// These macros specialise boost templates, so they stand at global scope, and they must come
// before the first archive use of FeatureState further down. That is why the namespace is closed
// and opened again.
BOOST_CLASS_IMPLEMENTATION(Vorlyn::FeatureState, boost::serialization::object_class_info)
BOOST_CLASS_TRACKING(Vorlyn::FeatureState, boost::serialization::track_never)
BOOST_CLASS_VERSION(Vorlyn::FeatureState, 0)

namespace Vorlyn {

namespace {

// Indexed by feature number minus one, so the order must follow the enum: LYRICS_FEATURE_ID is 3
// and sits at index 2.
const char* const kFeatureNames[] = {"SHOW_NUVEX_UX_ID",     "NUVEX_STATIONS_FEATURE_ID", "LYRICS_FEATURE_ID",
                                     "USE_FENX_MANIFEST_API", "PELLOR_VERSION",            "DISCOVER_ARTIST",
                                     "BITRATE_SWITCHING",     "UNRECOGNIZED_FEATURE"};

// Forces the instance to be built, and so registered with the router, during static initialisation
// instead of at first use.
[[maybe_unused]] AppFeatures& g_appFeatures = AppFeatures::instance();

QString mapText(const AppFeatures::FeatureMap& features) {
    return QString::fromStdString(AppFeatures::featureMapToString(features));
}

}  // namespace

AppFeatures& AppFeatures::instance() {
    static AppFeatures features;
    return features;
}

AppFeatures::AppFeatures() : CrossProcessObject(CefString("AppFeatures")) {}

bool AppFeatures::isFeatureEnabled(FEATURE_TYPE feature) {
    AppFeatures& self = instance();
    std::lock_guard<std::mutex> lock(self.m_mutex);
    // find is used because operator[] would insert an entry for a mere question and change what
    // later map comparisons see.
    const auto it = self.m_features.find(feature);
    return it != self.m_features.end() && it->second;
}

AppFeatures::FeatureMap AppFeatures::featureMap() {
    AppFeatures& self = instance();
    std::lock_guard<std::mutex> lock(self.m_mutex);
    return self.m_features;
}

void AppFeatures::setFeatureMap(const FeatureMap& features) {
    AppFeatures& self = instance();
    {
        std::lock_guard<std::mutex> lock(self.m_mutex);
        // Compares entries, not effects: a map holding a feature as false differs from an empty
        // one and is published, though isFeatureEnabled answers false for both.
        if (features == self.m_features)
            return;
        self.m_features = features;
    }
    VORLYN_LOG(Logging::Info, "AppFeatures")
        .setEventName(QStringLiteral("setFeatureMap"))
        .addMetadata(QStringLiteral("featureMap"), mapText(features));
    self.sendCrossProcessMsg();
    self.notifyObservers();
}

AppFeatures::FEATURE_TYPE AppFeatures::featureTypeFromString(const std::string& text) {
    // The last name is not searched for, since falling out of the loop gives the same answer.
    for (int feature = SHOW_NUVEX_UX_ID; feature <= BITRATE_SWITCHING; ++feature)
        if (text == kFeatureNames[feature - 1])
            return static_cast<FEATURE_TYPE>(feature);
    return UNRECOGNIZED_FEATURE;
}

std::string AppFeatures::featureTypeToString(FEATURE_TYPE feature) {
    // The range check guards the index: a number of 0 would otherwise read before the table.
    return feature >= SHOW_NUVEX_UX_ID && feature <= UNRECOGNIZED_FEATURE ? kFeatureNames[feature - 1] : "";
}

std::string AppFeatures::featureMapToString(const FeatureMap& features) {
    std::string text = "{";
    for (const auto& entry : features) {
        // More than the opening brace means an entry came before. Features 3 on and 7 off give
        // {"LYRICS_FEATURE_ID":TRUE,"BITRATE_SWITCHING":FALSE}.
        if (text.size() > 1)
            text += ',';
        text += '"' + featureTypeToString(entry.first) + "\":" + (entry.second ? "TRUE" : "FALSE");
    }
    return text + "}";
}

void AppFeatures::onUpdate() {
    VORLYN_LOG(Logging::Info, "AppFeatures")
        .setEventName(QStringLiteral("onUpdate"))
        .addMetadata(QStringLiteral("featureMap"), mapText(featureMap()));
    notifyObservers();
}

void AppFeatures::deserialize(const std::wstring& text) {
    // Parsed into a local map without the lock, so a throw leaves the current flags alone. After
    // the swap the old map is freed once the lock is gone.
    FeatureMap received;
    FeatureState state{received};
    fromWideText(text, state);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_features.swap(received);
}

std::wstring AppFeatures::serialize() {
    FeatureMap features = featureMap();
    return toWideText(FeatureState{features});
}

}  // namespace Vorlyn
