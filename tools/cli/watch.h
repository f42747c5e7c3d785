// The refresh loop of monitor and status --watch: one frame per interval until q, Ctrl-C or
// the frame count.
#pragma once

#include <functional>

namespace nvcli {

// `frame` draws one frame; returns false to end early. `frames` 0 means no limit.
void Watch(int interval_ms, int frames, const std::function<bool()>& frame);

}  // namespace nvcli
