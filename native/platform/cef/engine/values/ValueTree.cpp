#include "cef/engine/values/ValueTree.h"

#include <algorithm>
#include <cstring>

namespace cef_engine {
namespace {

// How many entries a dictionary shifts at most to take one in its place.
constexpr size_t kShiftedAtMost = 32;
// The entries a dictionary has room for once it holds one.
constexpr size_t kFirstRoom = 4;

bool keyBefore(const DictData::Entry& a, const DictData::Entry& b) { return a.first < b.first; }

bool isContainer(const Value& v) { return v.index() == 6 || v.index() == 7; }

// The containers whose release a destructor further up this thread's stack has taken on; null
// while no tree is being released on this thread.
thread_local std::vector<Value>* tPending = nullptr;

// Whether `v` is a container that goes when this holder lets it go.
bool heldAlone(const Value& v) {
    if (auto* list = std::get_if<std::shared_ptr<ListData>>(&v)) return list->use_count() == 1;
    if (auto* dict = std::get_if<std::shared_ptr<DictData>>(&v)) return dict->use_count() == 1;
    return false;
}

// Releases the containers among the children of a container going away without going deeper:
// the outermost release on this thread keeps a work list and frees its containers one by one, and
// the release of each of them hands its own containers to that list instead of freeing them.
template <class Children, class ValueOf>
void releaseChildren(Children& children, ValueOf valueOf) {
    if (tPending) {
        for (auto& child : children)
            if (heldAlone(valueOf(child))) tPending->push_back(std::move(valueOf(child)));
        return;
    }
    std::vector<Value> pending;
    for (auto& child : children)
        if (heldAlone(valueOf(child))) pending.push_back(std::move(valueOf(child)));
    if (pending.empty()) return;
    tPending = &pending;
    while (!pending.empty()) {
        Value last = std::move(pending.back());
        pending.pop_back();
    }
    tPending = nullptr;
}

bool isEmptyContainer(const Value& v) {
    if (auto d = std::get_if<std::shared_ptr<DictData>>(&v)) return (*d)->empty();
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
    const std::vector<DictData::Entry>& entries = from.entries();
    // Reserved whole, so that the slots listed stay where they are.
    to.reserve(entries.size());
    for (const auto& entry : entries) to.append(entry.first, Value());
    for (size_t i = 0; i < entries.size(); ++i) work.emplace_back(&entries[i].second, &to.unordered()[i].second);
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
        (*it)->eraseIf(isEmptyContainer);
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

// Whether any container among `children` or below them is shared, taking them apart in turn; the
// work list is the thread's, kept between checks so that a check makes no allocation of its own.
template <class Children, class ValueOf>
bool anyShared(const Children& children, ValueOf valueOf) {
    thread_local std::vector<const Value*> work;
    work.clear();
    for (const auto& child : children)
        if (isContainer(valueOf(child))) work.push_back(&valueOf(child));
    while (!work.empty()) {
        const Value& v = *work.back();
        work.pop_back();
        if (auto* list = std::get_if<std::shared_ptr<ListData>>(&v)) {
            if (list->use_count() != 1) return true;
            for (const Value& item : (*list)->items)
                if (isContainer(item)) work.push_back(&item);
        } else if (auto* dict = std::get_if<std::shared_ptr<DictData>>(&v)) {
            if (dict->use_count() != 1) return true;
            for (const auto& entry : (*dict)->unordered())
                if (isContainer(entry.second)) work.push_back(&entry.second);
        }
    }
    return false;
}

}  // namespace

BinaryData::BinaryData(const uint8_t* bytes, size_t size) : size_(size) {
    uint8_t* to = inline_;
    if (size > kInline) {
        heap_.reset(new uint8_t[size]);
        to = heap_.get();
    }
    if (size) std::memcpy(to, bytes, size);
}

ListData::~ListData() {
    releaseChildren(items, [](Value& item) -> Value& { return item; });
}

DictData::~DictData() {
    releaseChildren(items_, [](Entry& entry) -> Value& { return entry.second; });
}

const Value* DictData::find(std::string_view key) const {
    const size_t at = position(key);
    return at < items_.size() ? &items_[at].second : nullptr;
}

size_t DictData::position(std::string_view key) const {
    const auto it = lowerBound(key);
    return it != items_.end() && it->first == key ? static_cast<size_t>(it - items_.begin()) : items_.size();
}

void DictData::set(std::string key, Value value) {
    if (sorted_ == items_.size() && !items_.empty() && !(items_.back().first < key)) {
        const auto it = lowerBound(key);
        if (it->first == key) {
            it->second = std::move(value);
            return;
        }
        // A small dictionary takes the entry in its place; a larger one waits for the next read.
        if (items_.size() < kShiftedAtMost) {
            items_.emplace(it, std::move(key), std::move(value));
            ++sorted_;
            return;
        }
    }
    append(std::move(key), std::move(value));
    // Sets of keys already held, out of order, grow the array only up to twice what it holds.
    if (items_.size() - sorted_ > std::max(sorted_, kShiftedAtMost)) settle();
}

void DictData::append(std::string key, Value value) {
    const bool inOrder = sorted_ == items_.size() && (items_.empty() || items_.back().first < key);
    // Room for a few entries at once, so that a small dictionary grows in one or two steps.
    if (items_.capacity() == 0) items_.reserve(kFirstRoom);
    items_.emplace_back(std::move(key), std::move(value));
    if (inOrder) ++sorted_;
}

bool DictData::erase(std::string_view key) {
    const auto it = lowerBound(key);
    if (it == items_.end() || it->first != key) return false;
    items_.erase(it);
    sorted_ = items_.size();
    return true;
}

std::vector<DictData::Entry>::iterator DictData::lowerBound(std::string_view key) const {
    settle();
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const Entry& entry, std::string_view k) { return std::string_view(entry.first) < k; });
}

bool DictData::settle() const {
    if (sorted_ == items_.size()) return true;
    const auto middle = items_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    // Both stable, so that of the entries of one key the one added last comes last.
    std::stable_sort(middle, items_.end(), keyBefore);
    std::inplace_merge(items_.begin(), middle, items_.end(), keyBefore);
    size_t kept = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (kept > 0 && items_[kept - 1].first == items_[i].first)
            items_[kept - 1].second = std::move(items_[i].second);
        else if (kept++ != i)
            items_[kept - 1] = std::move(items_[i]);
    }
    const bool once = kept == items_.size();
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
    sorted_ = kept;
    return once;
}

CefValueType typeOf(const Value& value) { return static_cast<CefValueType>(value.index() + 1); }

std::shared_ptr<ListData> copyList(const ListData& list, bool excludeEmpty) { return copyContainer(list, excludeEmpty); }

std::shared_ptr<DictData> copyDict(const DictData& dict, bool excludeEmpty) { return copyContainer(dict, excludeEmpty); }

bool nothingBelowIsShared(const ListData& list) {
    return !anyShared(list.items, [](const Value& item) -> const Value& { return item; });
}

bool nothingBelowIsShared(const DictData& dict) {
    return !anyShared(dict.unordered(), [](const DictData::Entry& entry) -> const Value& { return entry.second; });
}

}  // namespace cef_engine
