/*
 * Copies a view into malloc'ed memory by length, embedded zeros included; empty text gives one
 * zero byte.
 */
#include "base/text_block.h"

#include <cstdlib>
#include <cstring>

namespace nolvik {

char* NewTextBlock(std::string_view text) {
  char* block = static_cast<char*>(std::malloc(text.size() + 1));
  if (!block) return nullptr;
  std::memcpy(block, text.data(), text.size());
  block[text.size()] = '\0';
  return block;
}

}  // namespace nolvik
