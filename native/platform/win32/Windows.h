#pragma once
// Everything of the Windows API subset in one include, for client code ported from Windows.

#include "win32/Accounts.h"
#include "win32/AudioEndpoint.h"
#include "win32/Automation.h"
#include "win32/Com.h"
#include "win32/FactSources.h"
#include "win32/Locale.h"
#include "win32/Memory.h"
#include "win32/Messages.h"
#include "win32/Process.h"
#include "win32/Registry.h"
#include "win32/Shell.h"
#include "win32/SystemFacts.h"
#include "win32/Types.h"
#include "win32/VersionInfo.h"
#include "win32/Winsock.h"
#include "win32/Wmi.h"
