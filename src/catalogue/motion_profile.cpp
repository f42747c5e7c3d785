// Motion-profile and positioning exports, generated from their table.
#include "catalogue/rows.h"

extern "C" {
#include "catalogue/motion_profile.def"
}
