#pragma once
#include "layer/low/Low.h"
#include "other/Thing.h"
