#include "lib/glob/glob.h"
