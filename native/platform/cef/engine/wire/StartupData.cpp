/*
 * Packs the start-up data into a single GVariant tuple and copies it back out into plain strings.
 * Decoding checks the type first, because g_variant_get requires a value that matches its format
 * string.
 */
#include "cef/engine/wire/StartupData.h"

#include <glib.h>

namespace cef_engine {

namespace {
const char kType[] = "(stasay)";
}

GVariant* encodeStartupData(const StartupData& data) {
    GVariantBuilder argv;
    g_variant_builder_init(&argv, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& arg : data.argv) g_variant_builder_add(&argv, "s", arg.c_str());
    GVariant* extra = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data.extraInfo.data(), data.extraInfo.size(), 1);
    // Each "@" takes a ready-made GVariant; the tuple takes over the floating references, so
    // nothing is released here.
    return g_variant_new("(st@as@ay)", data.socketPath.c_str(), static_cast<guint64>(data.token),
                         g_variant_builder_end(&argv), extra);
}

bool decodeStartupData(GVariant* variant, StartupData& out, std::string* error) {
    if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE(kType))) {
        *error = std::string("start-up data of type ") + (variant ? g_variant_get_type_string(variant) : "none") +
                 ", not " + kType;
        return false;
    }
    const char* path = nullptr;
    guint64 token = 0;
    GVariant* argv = nullptr;
    GVariant* extra = nullptr;
    // "&s" lends a pointer into `variant`, while each "@" returns a reference that is released
    // below.
    g_variant_get(variant, "(&st@as@ay)", &path, &token, &argv, &extra);
    out.socketPath = path;
    out.token = token;
    out.argv.clear();
    gsize count = 0;
    const gchar** args = g_variant_get_strv(argv, &count);
    out.argv.assign(args, args + count);
    // Only the pointer array is freed: the strings belong to `argv`, so they are copied before its
    // unref.
    g_free(args);
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(extra, &size, 1);
    out.extraInfo.clear();
    if (size) out.extraInfo.assign(static_cast<const char*>(bytes), size);
    g_variant_unref(argv);
    g_variant_unref(extra);
    return true;
}

}  // namespace cef_engine
