// Command source, pulse input, encoder and gearing exports, generated from their table.
#include "catalogue/rows.h"

extern "C" {
#include "catalogue/command_source.def"
}
