#pragma once
// The order of one ordered non-unique index of a stored multi-index container while the stored
// order of its equivalent elements is put back. The archive holds the elements in the order of the
// container's first index; read back, the elements of the other index stand sorted by key with
// equivalents in that reading order, and the archive then says which ones move: each move puts an
// element right after an equivalent one, or first among its equivalents. Elements are named by
// their place in the reading order.
// Thread: a plain value. Failures: `moveAfter` throws boost::archive::archive_exception
// (other_exception) for a move the library's own loader refuses, an element after one whose key
// is larger.

#include <cstddef>
#include <list>
#include <vector>

namespace Vorlyn {

class StoredIndexOrder {
public:
    // `sorted`: every element once, in the index's order as read; `startsKey[i]`: the i-th of them
    // has a larger key than the one before it.
    StoredIndexOrder(const std::vector<std::size_t>& sorted, const std::vector<bool>& startsKey);

    // Puts `element` first among its equivalents.
    void moveFirst(std::size_t element);
    // Puts `element` right after `previous`: first among its equivalents when `previous` has a
    // smaller key, refused when it has a larger one.
    void moveAfter(std::size_t previous, std::size_t element);

    // The elements in the index's order after the moves.
    std::vector<std::size_t> order() const;

private:
    std::list<std::size_t> m_order;
    std::vector<std::list<std::size_t>::iterator> m_place;  // by element
    std::vector<std::size_t> m_key;                         // by element: the rank of its key
    std::vector<std::list<std::size_t>::iterator> m_first;  // by key rank: its first element
};

}  // namespace Vorlyn
