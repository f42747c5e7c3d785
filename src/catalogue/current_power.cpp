// Current, power and regeneration exports, generated from their table.
#include "catalogue/rows.h"

extern "C" {
#include "catalogue/current_power.def"
}
