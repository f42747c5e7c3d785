// The drive layer without the net layer: the fuzz targets store receipts in a drive's
// receive buffer and never start a link, so no link is made and no socket opened.
#include "net/link.h"

namespace nolvik {

std::shared_ptr<Link> MakeUdpLink(LinkEvents&, const std::string&, uint16_t, uint16_t) {
  return nullptr;
}

std::shared_ptr<Link> MakeTcpLink(LinkEvents&, const std::string&, uint16_t) {
  return nullptr;
}

}  // namespace nolvik
