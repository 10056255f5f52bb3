// The observed program's web-process half: the entry WebKit calls in its module.
#include "app/RendererEntry.h"
#include "entry/ObservedEntry.h"
#include "platform/cef/cef_integration.h"

CEF_WEB_EXTENSION_MAIN(observedRendererStart, Vorlyn::rendererEnd)
