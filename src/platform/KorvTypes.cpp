#include "KorvTypes.h"
