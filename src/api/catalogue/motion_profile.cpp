// Motion-profile and positioning exports, generated from their table.
#include "api/catalogue/rows.h"

extern "C" {
#include "api/catalogue/motion_profile.def"
}
