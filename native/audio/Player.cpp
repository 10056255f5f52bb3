#include "audio/Player.h"

namespace Vorlyn {
namespace Api {

Player::Player() : NativeApiObject("Player") {}

Player* Player::create() { return new Player; }

CefRefPtr<CefV8Value> Player::createJSObject(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                             CefRefPtr<CefV8Context>) {
    return CefV8Value::CreateObject(nullptr);
}

}  // namespace Api
}  // namespace Vorlyn
