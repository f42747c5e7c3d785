// Current, power and regeneration exports, generated from their table.
#include "api/catalogue/rows.h"

extern "C" {
#include "api/catalogue/current_power.def"
}
