/*
 * Keeps the elements in one linked list and moves them by splicing, which leaves list iterators
 * valid, so the places and key ranks recorded at construction hold through every move.
 */
#include "storage/StoredIndexOrder.h"

#include <iterator>

#include "storage/StoredClass.h"

namespace Vorlyn {

StoredIndexOrder::StoredIndexOrder(const std::vector<std::size_t>& sorted, const std::vector<bool>& startsKey)
    : m_place(sorted.size()), m_key(sorted.size()) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto place = m_order.insert(m_order.end(), sorted[i]);
        if (i == 0 || startsKey[i])
            m_first.push_back(place);
        m_place[sorted[i]] = place;
        // With `sorted` 2, 0, 1 and a larger key starting at the last, elements 2 and 0 get rank 0
        // and element 1 rank 1.
        m_key[sorted[i]] = m_first.size() - 1;
    }
}

void StoredIndexOrder::moveFirst(std::size_t element) {
    auto& first = m_first[m_key[element]];
    const auto place = m_place[element];
    if (first == place)
        return;
    m_order.splice(first, m_order, place);
    first = place;
}

void StoredIndexOrder::moveAfter(std::size_t previous, std::size_t element) {
    if (m_key[previous] < m_key[element]) {
        moveFirst(element);
        return;
    }
    if (m_key[previous] > m_key[element])
        refuseStoredStructure();
    const auto place = m_place[element];
    const auto after = std::next(m_place[previous]);
    if (after == place)
        return;
    auto& first = m_first[m_key[element]];
    if (first == place)
        first = std::next(place);  // `previous` stands later among the same equivalents
    // `after` may be the next key's first element or the end; landing before it leaves that key's
    // first unchanged.
    m_order.splice(after, m_order, place);
}

std::vector<std::size_t> StoredIndexOrder::order() const { return {m_order.begin(), m_order.end()}; }

}  // namespace Vorlyn
