// The web-process half of a two-process test application: the entry WebKit calls in its module.
#include "platform/cef/cef_integration.h"
#include "support/RouterTestApp.h"

CEF_WEB_EXTENSION_MAIN(Vorlyn::TestApp::rendererStart, Vorlyn::TestApp::rendererEnd)
