// Drive information and communication exports: the table's rows and the reads of the
// number format, the model revision, the request status and the model number.
#include <string>

#include "api/catalogue/rows.h"
#include "api/guarded.h"
#include "base/messages.h"
#include "base/text_block.h"
#include "library/exchange.h"
#include "library/instance.h"

extern "C" {
#include "api/catalogue/drive_info.def"

// 101 (not 0) for a node that is not connected; 0 for a failed query or an answer that
// is neither D(ecimal) nor H(ex), leaving the output as it was.
int32_t ReadHexFormat(uint16_t node, int32_t* hex) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!hex) return 0;
    if (!nolvik::App().CheckNode(node)) return nolvik::kErrPortNotOpen;
    std::string value;
    nolvik::QueryValue(nolvik::Exchange(), node, "IF", "IF=", value);
    if (value.empty()) return 0;
    if (value[0] == 'D') {
      *hex = 0;
      return 1;
    }
    if (value[0] == 'H') {
      *hex = 1;
      return 1;
    }
    return 0;
  });
}

// The whole reply text, also when the execution failed.
int32_t ReadModelRevision(uint16_t node, char** text) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!text) return 0;
    std::string reply;
    int result = nolvik::ExecuteWithRetry(nolvik::Exchange(), node, "MV", "", reply);
    *text = nolvik::NewTextBlock(reply);
    return result;
  });
}

// The value text, empty when the query failed.
int32_t ReadRequestStatus(uint16_t node, char** text) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!text) return 0;
    std::string value;
    int result = nolvik::QueryValue(nolvik::Exchange(), node, "RS", "RS=", value);
    *text = nolvik::NewTextBlock(value);
    return result;
  });
}

// Nothing to ask the drive: the model number is always reported as 0.
int32_t ReadModelNumber(uint16_t /*node*/, uint8_t* number) {
  if (!number) return 0;
  *number = 0;
  return 1;
}
}
