#pragma once
// Makes the Windows layer answer a chosen account name while it lives.

#include <QString>

#include "platform/win32/system/FactSources.h"

namespace Vorlyn::Fixture {

class UserNameOverride {
public:
    explicit UserNameOverride(const QString& name) : m_scope(withUserName(name)) {}

private:
    static Win32::FactSources withUserName(const QString& name) {
        Win32::FactSources sources = Win32::factSources();
        sources.userName = [wide = name.toStdWString()] { return std::optional<std::wstring>(wide); };
        return sources;
    }
    Win32::ScopedFactSources m_scope;
};

}  // namespace Vorlyn::Fixture
