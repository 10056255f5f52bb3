#include "eng/left/Left.h"
#include "eng/right/Right.h"
#include "top/Other.h"
