// The engine's plain types: thread and process ids, value and status enumerations, network error
// codes, and the settings structures the client fills. The numbers are logged and compared by the
// client, so they never change. Thread: any; plain values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cef/cef_errorcode_list.h"
#include "cef/cef_string.h"

typedef int64_t int64;
typedef uint32_t uint32;
typedef int32_t int32;

enum cef_thread_id_t {
    TID_UI = 0,
    TID_DB = 1,
    TID_FILE = 2,
    TID_FILE_USER_BLOCKING = 3,
    TID_PROCESS_LAUNCHER = 4,
    TID_CACHE = 5,
    TID_IO = 6,
    TID_RENDERER = 7,
};
typedef cef_thread_id_t CefThreadId;

enum cef_process_id_t {
    PID_BROWSER = 0,
    PID_RENDERER = 1,
};
typedef cef_process_id_t CefProcessId;

enum cef_value_type_t {
    VTYPE_INVALID = 0,
    VTYPE_NULL = 1,
    VTYPE_BOOL = 2,
    VTYPE_INT = 3,
    VTYPE_DOUBLE = 4,
    VTYPE_STRING = 5,
    VTYPE_BINARY = 6,
    VTYPE_DICTIONARY = 7,
    VTYPE_LIST = 8,
};
typedef cef_value_type_t CefValueType;

enum cef_termination_status_t {
    TS_ABNORMAL_TERMINATION = 0,
    TS_PROCESS_WAS_KILLED = 1,
    TS_PROCESS_CRASHED = 2,
    // Ended past its memory limit.
    TS_PROCESS_OOM = 3,
};
typedef cef_termination_status_t TerminationStatus;

enum cef_navigation_type_t {
    NAVIGATION_LINK_CLICKED = 0,
    NAVIGATION_FORM_SUBMITTED = 1,
    NAVIGATION_BACK_FORWARD = 2,
    NAVIGATION_RELOAD = 3,
    NAVIGATION_FORM_RESUBMITTED = 4,
    NAVIGATION_OTHER = 5,
};
typedef cef_navigation_type_t NavigationType;

enum cef_state_t {
    STATE_DEFAULT = 0,
    STATE_ENABLED = 1,
    STATE_DISABLED = 2,
};

enum cef_log_severity_t {
    LOGSEVERITY_DEFAULT = 0,
    LOGSEVERITY_VERBOSE = 1,
    LOGSEVERITY_INFO = 2,
    LOGSEVERITY_WARNING = 3,
    LOGSEVERITY_ERROR = 4,
    LOGSEVERITY_ERROR_REPORT = 5,
    LOGSEVERITY_DISABLE = 99,
};

enum cef_file_dialog_mode_t {
    FILE_DIALOG_OPEN = 0,
    FILE_DIALOG_OPEN_MULTIPLE = 1,
    FILE_DIALOG_SAVE = 2,
};
typedef cef_file_dialog_mode_t FileDialogMode;

enum cef_jsdialog_type_t {
    JSDIALOGTYPE_ALERT = 0,
    JSDIALOGTYPE_CONFIRM = 1,
    JSDIALOGTYPE_PROMPT = 2,
};
typedef cef_jsdialog_type_t JSDialogType;

enum cef_drag_operations_mask_t {
    DRAG_OPERATION_NONE = 0,
    DRAG_OPERATION_COPY = 1,
    DRAG_OPERATION_LINK = 2,
    DRAG_OPERATION_GENERIC = 4,
    DRAG_OPERATION_PRIVATE = 8,
    DRAG_OPERATION_MOVE = 16,
    DRAG_OPERATION_DELETE = 32,
    DRAG_OPERATION_EVERY = 0x7FFFFFFF,
};
typedef cef_drag_operations_mask_t DragOperationsMask;

// The network error codes; the layer produces exactly these.
enum cef_errorcode_t {
#define CEF_ERRORCODE_ENUMERATOR(name, value) name = value,
    CEF_ERRORCODE_LIST(CEF_ERRORCODE_ENUMERATOR)
#undef CEF_ERRORCODE_ENUMERATOR
};
typedef cef_errorcode_t ErrorCode;

// The Windows layer's window handle (an HWND there).
typedef void* cef_window_handle_t;
typedef cef_window_handle_t CefWindowHandle;

// What the process was started with.
class CefMainArgs {
public:
    CefMainArgs() : argc(0), argv(nullptr) {}
    CefMainArgs(int argc_, char** argv_) : argc(argc_), argv(argv_) {}
    int argc;
    char** argv;
};

// Where a browser's window goes, with the Windows fields the client fills.
struct CefWindowInfo {
    cef_window_handle_t parent_window = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    CefString window_name;
    // Filled by the engine with the window it made for the browser.
    cef_window_handle_t window = nullptr;
};

struct CefBrowserSettings {
    size_t size = sizeof(CefBrowserSettings);
    cef_state_t java = STATE_DEFAULT;
    cef_state_t plugins = STATE_DEFAULT;
    cef_state_t javascript = STATE_DEFAULT;
    cef_state_t web_security = STATE_DEFAULT;
};

// Engine-wide settings given to CefInitialize. Fields the engine does not honour are accepted and
// ignored; none weakens certificate checks.
struct CefSettings {
    size_t size = sizeof(CefSettings);
    bool single_process = false;
    bool no_sandbox = false;
    CefString browser_subprocess_path;
    bool multi_threaded_message_loop = false;
    bool windowless_rendering_enabled = false;
    bool command_line_args_disabled = false;
    CefString cache_path;
    bool persist_session_cookies = false;
    CefString user_agent;
    CefString product_version;
    CefString locale;
    CefString log_file;
    cef_log_severity_t log_severity = LOGSEVERITY_DEFAULT;
    CefString javascript_flags;
    CefString resources_dir_path;
    CefString locales_dir_path;
    bool pack_loading_disabled = false;
    int remote_debugging_port = 0;
    int uncaught_exception_stack_size = 0;
    int context_safety_implementation = 0;
    bool ignore_certificate_errors = false;
    uint32_t background_color = 0;
};
