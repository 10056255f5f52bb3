// The browser process of a bench that is an engine program.
#include "EngineBench.h"

int main(int argc, char** argv) {
    CefRefPtr<CefApp> app = makeBenchApp(argc, argv, true);
    return app ? runEngineBench(argc, argv, app) : 2;
}
