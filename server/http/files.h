// The web page's files: from the web root beside the program (build tree) or the installed
// one; while there is no page, a plain list of the drives.
#pragma once

#include <optional>
#include <string>

#include "core/core.h"
#include "http/reply.h"

namespace nolvikd::web {

// web/ next to the executable when it exists, else the installed folder.
std::string FindWebRoot(const std::string& installed);

class Files {
 public:
  Files(const Core& core, std::string root);
  // The reply for GET of a path outside the API: a file, the drive list page, or 404.
  Response Serve(const std::string& path) const;

 private:
  Response DrivePage() const;
  const Core& core_;
  std::string root_;
};

}  // namespace nolvikd::web
