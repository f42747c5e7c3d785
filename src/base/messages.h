// Every error code (from error_codes.def) and message text the library places in the
// last-error record.
#pragma once

namespace nolvik {

enum ErrorCode : int {
#define ERROR_CODE(Enumerator, Number, Constant, text) Enumerator = Number,
#include "base/error_codes.def"
};

namespace msg {
inline constexpr const char kNoDrives[] =
    "There are no drives in the drive list. Please call AddAxis to add some axes.";
inline constexpr const char kFailToConnect[] = "Fail to connect.";
// printf format: failed count, drive count; followed by "\r\n" and each failed address.
inline constexpr const char kConnectSummary[] =
    "%.2X of %.2X drive(s) connect failed. Failed IP address:";
inline constexpr const char kOpenException[] =
    "An exception occurs when execute open operation. Error number: %.2X";
inline constexpr const char kReconnectFailed[] = "Drive reconnect failed, IP Address: ";
inline constexpr const char kPortNotOpen[] = "Port is not open.";
inline constexpr const char kNoResponse[] = "Drive did not respond.";
inline constexpr const char kIncorrectResponse[] = "Incorrect response.";
inline constexpr const char kCommandEmpty[] = "Command is empty.";
inline constexpr const char kBusy[] = "Drive is busy.";
inline constexpr const char kInvalidNode[] = "Invalid Node ID.";
inline constexpr const char kAddWhileOpen[] = "Cannot add axis [{0}] when connection is open.";
inline constexpr const char kAxisExists[] = "Axis [{0}] already exists.";
inline constexpr const char kCloseException[] =
    "An exception occurs when execute close operation. Error number: %.2X\r\nError "
    "description:\r\n%s";
inline constexpr const char kSendException[] =
    "An exception occurs when execute send operation. Error number: %.2X\r\nError "
    "description:\r\n%s";
inline constexpr const char kSendRefused[] =
    "An exception occurs when execute send operation. Error number: %d.";
inline constexpr const char kExecuteCommandException[] =
    "An exception occurs when execute ExecuteCommand API. Error number: %.2X. Error "
    "description:\r\n:%s";
// printf format: the system's error number.
inline constexpr const char kCaptureOpenFailed[] =
    "Cannot open the capture file. Error number: %d.";
inline constexpr const char kExecuteVexlException[] =
    "An exception occurs when execute ExecuteVexlCommand API. Error number: %.2X";
// The self-description's refusals (116): nothing is sent. printf formats.
inline constexpr const char kNoSuchParameter[] = "There is no catalogue parameter %d.";
inline constexpr const char kNoSuchReading[] = "There is no reading %d.";
// the parameter's name
inline constexpr const char kParameterNotServed[] =
    "%s takes an index or two values: use its own Read and Write exports.";
inline constexpr const char kParameterReadOnly[] = "%s is read only.";
// name, value, minimum, maximum
inline constexpr const char kValueOutOfRange[] =
    "%s cannot take %.17g: its values are whole numbers from %.17g to %.17g.";
inline constexpr const char kRealNotFinite[] = "%s takes a finite real value.";
// the reading's export, the node
inline constexpr const char kNodeTooLarge[] = "%s takes a node ID of at most 255, not %u.";
}  // namespace msg

}  // namespace nolvik
