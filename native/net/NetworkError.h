#pragma once
// The kinds of transfer error a page download reports. Registered with the toolkit's meta-types
// under "NetworkError::ErrorType" (by the page's HTTP client) so queued signals can carry it.

#include <QMetaType>

namespace NetworkError {

enum ErrorType {
    Initialization = 0,
    File = 1,
    Network = 2,
    Server = 3,
};

}  // namespace NetworkError

Q_DECLARE_METATYPE(NetworkError::ErrorType)
