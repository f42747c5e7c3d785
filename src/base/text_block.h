// Text blocks handed to the host: malloc'ed, released with DeleteString or free().
#pragma once

#include <string_view>

namespace nolvik {

// A new block holding `text` and its terminator; null only when memory runs out.
char* NewTextBlock(std::string_view text);

}  // namespace nolvik
