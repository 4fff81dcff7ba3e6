/* The shared library is made of the module archives; this unit only anchors
 * the target. The exported names are listed in quorreportprint.map. */
#include "quorreportprint.h"
