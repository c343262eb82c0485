// Compiled as part of the configuration floor: the update floor stands above it, so its
// headers must not be found.
#include "update/Updater.h"
