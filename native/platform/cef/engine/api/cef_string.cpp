/*
 * Implements the C string and string list functions. Strings carry their own destructor, and the
 * alloc functions return heap objects that must go back through the matching free function.
 */
#include "cef/cef_string.h"

#include <vector>

void cef_string_clear(cef_string_t* s) {
    if (!s) return;
    // Without a dtor the text is not owned and is merely forgotten. Resetting all three fields
    // makes a second clear harmless.
    if (s->str && s->dtor) s->dtor(s->str);
    s->str = nullptr;
    s->length = 0;
    s->dtor = nullptr;
}

cef_string_userfree_t cef_string_userfree_alloc() { return new cef_string_t{nullptr, 0, nullptr}; }

void cef_string_userfree_free(cef_string_userfree_t s) {
    cef_string_clear(s);
    delete s;
}

struct cef_string_list {
    std::vector<CefString> items;
};

cef_string_list_t cef_string_list_alloc() { return new cef_string_list; }

size_t cef_string_list_size(cef_string_list_t list) { return list ? list->items.size() : 0; }

int cef_string_list_value(cef_string_list_t list, size_t index, cef_string_t* value) {
    // On failure the caller's value is left untouched.
    if (!list || !value || index >= list->items.size()) return 0;
    list->items[index].ToCString(value);
    return 1;
}

void cef_string_list_append(cef_string_list_t list, const cef_string_t* value) {
    if (list) list->items.push_back(CefString(value));
}

void cef_string_list_free(cef_string_list_t list) { delete list; }
