// Filled in by the implementation.
#include "lib/urlpattern/urlpattern.h"
