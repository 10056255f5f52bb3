/*
 * Passes the renderer's start and end functions to the engine's entry macro.
 */
#include "app/RendererEntry.h"
#include "platform/cef/cef_integration.h"

CEF_WEB_EXTENSION_MAIN(Vorlyn::rendererStart, Vorlyn::rendererEnd)
