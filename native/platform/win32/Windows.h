#pragma once
// Everything of the Windows API subset in one include, for client code ported from Windows.

#include "platform/win32/Accounts.h"
#include "platform/win32/Automation.h"
#include "platform/win32/Com.h"
#include "platform/win32/FactSources.h"
#include "platform/win32/Locale.h"
#include "platform/win32/Memory.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Process.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Shell.h"
#include "platform/win32/SystemFacts.h"
#include "platform/win32/Types.h"
#include "platform/win32/VersionInfo.h"
#include "platform/win32/Winsock.h"
#include "platform/win32/Wmi.h"
