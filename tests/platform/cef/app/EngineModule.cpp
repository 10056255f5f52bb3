// The web-process half of a test application: the entry WebKit calls in its module.
#include "AppSupport.h"
#include "cef/cef_integration.h"

CEF_WEB_EXTENSION_MAIN(EngineTestApp::rendererStart, EngineTestApp::rendererEnd)
