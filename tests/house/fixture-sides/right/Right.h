#pragma once
#include "eng/base/Base.h"
