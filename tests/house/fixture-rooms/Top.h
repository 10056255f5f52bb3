#pragma once
#include "layer/high/High.h"
#include "layer/low/Low.h"
