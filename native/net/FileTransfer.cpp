/*
 * Holds what transfers have in common: the time-out value, the texts for logs and error maps, and
 * the failure report. A subclass ends a failed transfer through reportFailure, whose map the HTTP
 * client hands on to the page.
 */
#include "net/FileTransfer.h"

namespace Vorlyn {

FileTransfer::FileTransfer(uint handle, Api::HTTPClient* client) : m_handle(handle), m_client(client) {}

void FileTransfer::setTimeout(uint seconds) { m_timeout = seconds; }

uint FileTransfer::timeout() const { return m_timeout; }

QString FileTransfer::errorTypeName(NetworkError::ErrorType type) {
    switch (type) {
    case NetworkError::Initialization:
        return QStringLiteral("Initialization");
    case NetworkError::File:
        return QStringLiteral("File");
    case NetworkError::Network:
        return QStringLiteral("Network");
    case NetworkError::Server:
        return QStringLiteral("Server");
    }
    // Reached only by a value outside the four cases, since each of them returns.
    return QStringLiteral("Unknown");
}

QString FileTransfer::handleText(uint handle) {
    return QStringLiteral(" Handle=(") + QString::number(handle) + QStringLiteral(").");
}

void FileTransfer::reportFailure(NetworkError::ErrorType type, const QString& errorId) {
    // Set before the signal, so a directly connected slot that calls back into the transfer
    // already finds it failed.
    m_failed = true;
    emit failure(m_handle, QVariantMap{{QStringLiteral("STATUS"), QStringLiteral("Error")},
                                       {QStringLiteral("type"), errorTypeName(type)},
                                       {QStringLiteral("errorId"), errorId}});
}

}  // namespace Vorlyn
