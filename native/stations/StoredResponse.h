#pragma once
// The stored form of a stations object that keeps the service's last answer (the station
// catalogue, the first page of recommended stations): a boost binary archive of class version 1
// holding the answer's compact JSON text.
// Thread: any; a plain record.

#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Vorlyn {
namespace Stations {

struct StoredResponse {
    std::string response;

    template <class Archive>
    void serialize(Archive& archive, const unsigned int /*version*/) {
        archive& response;
    }
};

}  // namespace Stations
}  // namespace Vorlyn

BOOST_CLASS_VERSION(Vorlyn::Stations::StoredResponse, 1)
BOOST_CLASS_TRACKING(Vorlyn::Stations::StoredResponse, boost::serialization::track_never)
