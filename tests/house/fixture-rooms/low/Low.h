#pragma once
#include "layer/Top.h"
