#pragma once
// The base of the recommended and playlist landing pages: a model that answers its own messages
// under its id from attach() until close(), and sends its state {"title", "state"}. Its flags of
// sendObjectUpdate: bit 1 announces every held section again and has each send its state (for a
// page object made anew for a live page, after a renderer restart), bit 2 sends the state.
// close() gives up the message names and the sections at once (unannounced: the page object
// they were announced to is gone), so that a page made next for the same id can take them; a
// subclass ends its calls in flight there too.
// Thread: the browser's UI thread (TID_UI). The reference count is the concrete class's.

#include <cstdint>
#include <string>

#include "catalogue/browser/BaseObject.h"
#include "catalogue/browser/CatalogTypes.h"
#include "catalogue/ObjectMessageInterfaces.h"
#include "net/TamrelResponseClient.h"

namespace Vorlyn {
namespace Nuvex {

class LandingPage : public BaseObject, public BaseObjectMessageInterface, public TamrelResponseClient {
public:
    // `title` is the "title" of the state.
    LandingPage(const std::string& id, const std::string& title, Catalog* catalog);
    ~LandingPage() override;

    void sendObjectUpdate(uint32_t flags);
    virtual void close();

    LoadState state() const { return m_loadState; }

protected:
    // Registers with the process's router.
    void attach();

    LoadState m_loadState = LOADING;

private:
    const std::string m_title;
    bool m_registered = false;
};

}  // namespace Nuvex
}  // namespace Vorlyn
