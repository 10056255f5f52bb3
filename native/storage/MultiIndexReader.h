#pragma once
// Reads a boost.multi_index container from a stored archive in the form the library writes (class
// versions 0 to 2 of the container), without the library's loader. That loader ends by following the node
// references the container keeps for the order of equivalent elements in a non-unique index, as
// tracked pointers: a damaged class id there indexes the archive's tables out of range or calls
// through a serializer that does not exist, so one changed byte of a stored value crashed the
// program at every start. Here the node bookkeeping is read as plain ids, each reference is looked
// up among the elements just read, and anything else is refused like other malformed input. The
// elements themselves are read by the library, through the archive's bounded loads.
//
// In the archive, a MultiIndexReader stands where the container was saved (it takes the
// container's class preamble). Its output goes to `insert`, once per element, in an order that
// rebuilds the stored container when inserted into an empty one.
//
// BimapReader does the same for a boost.bimap, stored as its multi-index core.
//
// Holds for: containers of hashed (unique or not), ordered unique and at most one ordered
// non-unique indexes, that are the only multi-index container of the archive (the preambles of
// the node and bucket classes are expected at their first appearance in the container).
// Thread: any; one reader per archive. Failures: boost::archive::archive_exception (a
// std::exception) for malformed input; nothing has been passed to `insert` then.

#include <boost/archive/basic_archive.hpp>
#include <boost/mpl/at.hpp>
#include <boost/mpl/size.hpp>
#include <boost/serialization/nvp.hpp>  // before the library's helpers, which use it
#include <boost/multi_index/detail/archive_constructed.hpp>
#include <boost/multi_index/detail/serialization_version.hpp>
#include <boost/multi_index/hashed_index_fwd.hpp>
#include <boost/multi_index/ordered_index_fwd.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/split_member.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "storage/StoredClass.h"
#include "storage/StoredIndexOrder.h"

namespace Vorlyn {

namespace Detail {

// What an index keeps in the archive after the elements: nothing, its bucket array, or the moves
// of its equivalent elements.
enum class IndexTrailer { None, Buckets, Moves };

template <class Specifier>
struct StoredIndexKind;  // an index kind not listed here is not supported
template <class A1, class A2, class A3, class A4>
struct StoredIndexKind<boost::multi_index::hashed_unique<A1, A2, A3, A4>> {
    static constexpr IndexTrailer trailer = IndexTrailer::Buckets;
};
template <class A1, class A2, class A3, class A4>
struct StoredIndexKind<boost::multi_index::hashed_non_unique<A1, A2, A3, A4>> {
    static constexpr IndexTrailer trailer = IndexTrailer::Buckets;
};
template <class A1, class A2, class A3>
struct StoredIndexKind<boost::multi_index::ordered_unique<A1, A2, A3>> {
    static constexpr IndexTrailer trailer = IndexTrailer::None;
};
template <class A1, class A2, class A3>
struct StoredIndexKind<boost::multi_index::ordered_non_unique<A1, A2, A3>> {
    static constexpr IndexTrailer trailer = IndexTrailer::Moves;
};

}  // namespace Detail

template <class Container>
class MultiIndexReader {
public:
    using Value = typename Container::value_type;
    using Insert = std::function<void(const Value&)>;

    explicit MultiIndexReader(Insert insert) : m_insert(std::move(insert)) {}

    template <class Archive>
    void load(Archive& archive, const unsigned int version) {
        readElements(archive, version);
        m_nodes.readObject(archive);  // the header node, which no reference may name
        readIndexes<0>(archive);
        for (const std::size_t element : m_order)
            m_insert(*m_elements[element]);
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    using Specifiers = typename Container::index_specifier_type_list;

    template <class Archive>
    void readElements(Archive& archive, const unsigned int version) {
        std::size_t count = 0;
        if (version < 1) {
            archive >> count;
        } else {
            boost::serialization::collection_size_type size;
            archive >> size;
            count = size;
        }
        boost::multi_index::detail::serialization_version<Value> valueVersion;
        if (version < 2)
            valueVersion = 0;
        else
            archive >> valueVersion;
        // Nothing is reserved for `count`: it is only as good as the bytes, which run out first.
        for (std::size_t n = 0; n < count; ++n) {
            boost::multi_index::detail::archive_constructed<Value> value("item", archive, valueVersion);
            const auto inserted = m_read.insert(value.get());
            if (!inserted.second)
                refuseStoredStructure();  // a key a unique index holds already
            m_elements.push_back(&*inserted.first);
            m_order.push_back(n);
            if (const auto id = m_nodes.readObject(archive))
                m_nodeIds.emplace(*id, n);
        }
    }

    template <std::size_t N, class Archive>
    void readIndexes(Archive& archive) {
        if constexpr (N < boost::mpl::size<Specifiers>::value) {
            using Kind = Detail::StoredIndexKind<typename boost::mpl::at_c<Specifiers, N>::type>;
            if constexpr (Kind::trailer == Detail::IndexTrailer::Buckets)
                m_buckets.readObject(archive);
            if constexpr (Kind::trailer == Detail::IndexTrailer::Moves) {
                static_assert(!movesBefore<N>(), "one ordered non-unique index at most");
                readMoves<N>(archive);
            }
            readIndexes<N + 1>(archive);
        }
    }

    // Whether an index before index N keeps moves.
    template <std::size_t N>
    static constexpr bool movesBefore() {
        if constexpr (N == 0)
            return false;
        else
            return Detail::StoredIndexKind<typename boost::mpl::at_c<Specifiers, N - 1>::type>::trailer ==
                       Detail::IndexTrailer::Moves ||
                   movesBefore<N - 1>();
    }

    // The library's own loader reads: a first reference, none when nothing moves; then runs of
    // references, each ended by a null one, every element of a run put after the one before it (an
    // element that repeats its predecessor goes first among its equivalents); a null reference
    // where a run would start ends the index.
    template <std::size_t N, class Archive>
    void readMoves(Archive& archive) {
        std::optional<std::size_t> previous = readReference(archive);
        if (!previous)
            return;
        StoredIndexOrder order = indexOrder<N>();
        for (;;) {
            while (const std::optional<std::size_t> element = readReference(archive)) {
                if (*element == *previous)
                    order.moveFirst(*element);
                else
                    order.moveAfter(*previous, *element);
                previous = element;
            }
            previous = readReference(archive);
            if (!previous)
                break;
        }
        m_order = order.order();
    }

    // The element a node reference names, none for the null reference.
    template <class Archive>
    std::optional<std::size_t> readReference(Archive& archive) {
        boost::archive::class_id_type classId(0);
        archive >> classId;
        if (classId == boost::archive::class_id_type(-1))
            return std::nullopt;
        // Every reference names the node class, which the archive has met by now.
        if (classId < boost::archive::class_id_type(0) || (m_nodeClassId && *m_nodeClassId != classId))
            refuseStoredStructure();
        m_nodeClassId = classId;
        boost::archive::object_id_type id(0);
        archive >> id;
        const auto found = m_nodeIds.find(static_cast<uint32_t>(id));
        if (found == m_nodeIds.end())
            refuseStoredStructure();
        return found->second;
    }

    // Index N as the elements stand in it before any move.
    template <std::size_t N>
    StoredIndexOrder indexOrder() const {
        std::map<const Value*, std::size_t> number;
        for (std::size_t i = 0; i < m_elements.size(); ++i)
            number.emplace(m_elements[i], i);
        const auto& index = m_read.template get<N>();
        const auto key = index.key_extractor();
        const auto less = index.key_comp();
        std::vector<std::size_t> sorted;
        std::vector<bool> startsKey;
        const Value* before = nullptr;
        for (const Value& value : index) {
            sorted.push_back(number.at(&value));
            startsKey.push_back(before && less(key(*before), key(value)));
            before = &value;
        }
        return StoredIndexOrder(sorted, startsKey);
    }

    Insert m_insert;
    Container m_read;                        // the elements as read, to refuse a repeated key
    std::vector<const Value*> m_elements;    // in reading order
    std::vector<std::size_t> m_order;        // the order to insert them in
    std::map<uint32_t, std::size_t> m_nodeIds;  // object id of an element's node -> its number
    std::optional<boost::archive::class_id_type> m_nodeClassId;
    StoredClass m_nodes;
    StoredClass m_buckets;
};

// Stands where a boost.bimap was saved (its class preamble, then its multi-index core) and reads
// the relations into `target`, which should be empty.
template <class Bimap>
class BimapReader {
public:
    explicit BimapReader(Bimap& target) : m_target(target) {}

    template <class Archive>
    void load(Archive& archive, const unsigned int /*version*/) {
        using Core = typename Bimap::core_type;
        MultiIndexReader<Core> core(
            [this](const typename Core::value_type& relation) { m_target.insert(typename Bimap::value_type(relation)); });
        archive >> core;
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    Bimap& m_target;
};

}  // namespace Vorlyn
