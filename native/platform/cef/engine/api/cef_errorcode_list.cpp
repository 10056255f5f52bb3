/*
 * Maps an error code to its name by expanding the header's list into switch cases.
 */
#include "cef/cef_errorcode_list.h"

const char* cef_errorcode_name(int code) {
    switch (code) {
#define CEF_ERRORCODE_NAME(name, value) \
    case value: return #name;
        CEF_ERRORCODE_LIST(CEF_ERRORCODE_NAME)
#undef CEF_ERRORCODE_NAME
    }
    return "ERR_UNKNOWN";
}
