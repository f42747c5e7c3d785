// Command source, pulse input, encoder and gearing exports, generated from their table.
#include "api/catalogue/rows.h"

extern "C" {
#include "api/catalogue/command_source.def"
}
