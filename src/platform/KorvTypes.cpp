// The shared component types are declarations only; this file compiles their
// header on its own, so a missing include in it shows at once.
#include "KorvTypes.h"
