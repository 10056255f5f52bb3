#include "eng/right/Right.h"
#include "eng/left/Left.h"
