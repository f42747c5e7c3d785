// Every error code and message text the library places in the last-error record.
#pragma once

namespace nolvik {

enum ErrorCode : int {
  kErrOpen = 100,
  kErrPortNotOpen = 101,
  kErrNoResponse = 102,
  kErrIncorrectResponse = 103,
  kErrCommandEmpty = 105,
  kErrBusy = 112,
  kErrInvalidNode = 113,
  kErrAddWhileOpen = 114,
  kErrAxisExists = 115,
  kErrException = 116,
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
inline constexpr const char kTraceOpenFailed[] = "Cannot open the capture file. Error number: %d.";
inline constexpr const char kExecuteVexlException[] =
    "An exception occurs when execute ExecuteVexlCommand API. Error number: %.2X";
}  // namespace msg

}  // namespace nolvik
