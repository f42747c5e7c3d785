// Immediate readings, generated from their table.
#include "api/catalogue/rows.h"

extern "C" {
#include "api/catalogue/immediate.def"
}
