/*
 * Supplies the renderer's page side: each call makes a separate `Page`.
 */
#include "cef/engine/renderer/PageHooks.h"

#include "cef/engine/script/Page.h"

namespace cef_engine {

PageHooks::~PageHooks() {}

std::shared_ptr<PageHooks> makePageHooks() { return std::make_shared<Page>(); }

}  // namespace cef_engine
