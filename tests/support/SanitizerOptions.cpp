// The sanitizers read their options once, as the process starts, and a program's test server may
// have been started by the build's test discovery, without the test environment: the suppressions
// come with the program as well. The sanitizers take a relative suppressions file as relative to
// the program's folder; they ask before their runtime is up, so the path is a constant.
extern "C" const char* __ubsan_default_options() {
    return "suppressions=" TARSEK_SOURCE_ROOT_FROM_PROGRAM "/tests/ubsan.supp";
}
extern "C" const char* __lsan_default_options() {
    return "suppressions=" TARSEK_SOURCE_ROOT_FROM_PROGRAM "/tests/lsan.supp";
}
