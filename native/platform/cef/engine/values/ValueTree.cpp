#include "cef/engine/values/ValueTree.h"

namespace cef_engine {
namespace {

bool isContainer(const Value& v) { return v.index() == 6 || v.index() == 7; }

// Frees the containers in `pending` one by one: a container this holds alone gives its own
// containers to the work list first, so its destruction goes no deeper.
void releaseAll(std::vector<Value>& pending) {
    while (!pending.empty()) {
        Value v = std::move(pending.back());
        pending.pop_back();
        if (auto* list = std::get_if<std::shared_ptr<ListData>>(&v)) {
            if (*list && list->use_count() == 1)
                for (Value& item : (*list)->items)
                    if (isContainer(item)) pending.push_back(std::move(item));
        } else if (auto* dict = std::get_if<std::shared_ptr<DictData>>(&v)) {
            if (*dict && dict->use_count() == 1)
                for (auto& entry : (*dict)->items)
                    if (isContainer(entry.second)) pending.push_back(std::move(entry.second));
        }
    }
}

bool isEmptyContainer(const Value& v) {
    if (auto d = std::get_if<std::shared_ptr<DictData>>(&v)) return (*d)->items.empty();
    if (auto l = std::get_if<std::shared_ptr<ListData>>(&v)) return (*l)->items.empty();
    return false;
}

typedef std::vector<std::pair<const Value*, Value*>> CopyWork;

// Gives `to` a slot for each child of `from` and lists the pair on the work list; a dictionary is
// listed in `dicts`, before everything below it.
void openContainer(const ListData& from, ListData& to, CopyWork& work, std::vector<DictData*>&) {
    to.items.resize(from.items.size());
    for (size_t i = 0; i < from.items.size(); ++i) work.emplace_back(&from.items[i], &to.items[i]);
}

void openContainer(const DictData& from, DictData& to, CopyWork& work, std::vector<DictData*>& dicts) {
    dicts.push_back(&to);
    for (const auto& entry : from.items) {
        Value& slot = to.items.emplace_hint(to.items.end(), entry.first, Value())->second;
        work.emplace_back(&entry.second, &slot);
    }
}

// Copies what the work list names, taking the containers it meets apart in turn.
void copyAll(CopyWork& work, std::vector<DictData*>& dicts) {
    while (!work.empty()) {
        const Value& from = *work.back().first;
        Value& to = *work.back().second;
        work.pop_back();
        switch (from.index()) {
        case 6: {
            auto dict = std::make_shared<DictData>();
            openContainer(*std::get<6>(from), *dict, work, dicts);
            to = std::move(dict);
            break;
        }
        case 7: {
            auto list = std::make_shared<ListData>();
            openContainer(*std::get<7>(from), *list, work, dicts);
            to = std::move(list);
            break;
        }
        default: to = from; break;
        }
    }
}

// Drops the empty children of every dictionary, the deepest first, so a dictionary emptied by
// that is dropped from its own parent in turn.
void dropEmptyChildren(std::vector<DictData*>& dicts) {
    for (auto it = dicts.rbegin(); it != dicts.rend(); ++it) {
        auto& items = (*it)->items;
        for (auto entry = items.begin(); entry != items.end();) {
            if (isEmptyContainer(entry->second))
                entry = items.erase(entry);
            else
                ++entry;
        }
    }
}

template <class Data>
std::shared_ptr<Data> copyContainer(const Data& source, bool excludeEmpty) {
    auto root = std::make_shared<Data>();
    CopyWork work;
    std::vector<DictData*> dicts;
    openContainer(source, *root, work, dicts);
    copyAll(work, dicts);
    if (excludeEmpty) dropEmptyChildren(dicts);
    return root;
}

}  // namespace

ListData::~ListData() {
    std::vector<Value> pending;
    for (Value& item : items)
        if (isContainer(item)) pending.push_back(std::move(item));
    releaseAll(pending);
}

DictData::~DictData() {
    std::vector<Value> pending;
    for (auto& entry : items)
        if (isContainer(entry.second)) pending.push_back(std::move(entry.second));
    releaseAll(pending);
}

CefValueType typeOf(const Value& value) { return static_cast<CefValueType>(value.index() + 1); }

std::shared_ptr<ListData> copyList(const ListData& list, bool excludeEmpty) { return copyContainer(list, excludeEmpty); }

std::shared_ptr<DictData> copyDict(const DictData& dict, bool excludeEmpty) { return copyContainer(dict, excludeEmpty); }

}  // namespace cef_engine
