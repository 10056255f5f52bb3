#pragma once
// Storage objects for tests: they keep a small settings record and write every hook they run, in
// order, into a shared list of events.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/StorageObject.h"

namespace Vorlyn::Fixture {

struct Settings {
    int32_t volume = -1;
    std::string name;

    template <class Archive>
    void serialize(Archive& archive, const unsigned int) {
        archive& volume& name;
    }
};

template <class Base>
class Recording : public Base {
public:
    Recording(std::vector<std::string>& events, const std::string& component, const std::string& type,
              const std::string& id)
        : Base(component, type, id), m_events(events) {}

    Settings state;

protected:
    void deserialize(const StorageItem& item) override {
        m_events.push_back("deserialize");
        item.readObject(state);
    }
    void serialize(StorageItem& item) override {
        m_events.push_back("serialize");
        item.writeObject(state);
    }
    void onDataLoaded() override { m_events.push_back("loaded"); }
    void onDataNotFound() override { m_events.push_back("notFound"); }
    void onDataStored(bool) override { m_events.push_back("stored"); }

private:
    std::vector<std::string>& m_events;
};

using RecordingObject = Recording<StorageObject>;
using RecordingCustomerObject = Recording<CustomerStorageObject>;

}  // namespace Vorlyn::Fixture
