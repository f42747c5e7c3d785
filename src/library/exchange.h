// The library's exchange context, which the exports hand to every typed call.
#pragma once

#include "exchange/context.h"
#include "exchange/typed_access.h"

namespace nolvik {

ExchangeContext& Exchange();

}  // namespace nolvik
