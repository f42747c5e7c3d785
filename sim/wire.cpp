/*
 * Classifies, builds and cuts up wire requests. For a stream, Feed appends bytes and repeated Next
 * calls remove one request each until nothing complete is left; the results have the form
 * ClassifyRequest accepts.
 */
#include "sim/wire.h"

namespace nolvik::sim {

Request ClassifyRequest(std::string bytes, bool tcp, uint16_t peer_port) {
  Request request;
  request.tcp = tcp;
  request.peer_port = peer_port;
  // Three bytes is the smallest frame: 00 07 0D counts as framed, with an empty command.
  request.framed = bytes.size() >= 3 && bytes[0] == kFrameStart && bytes[1] == kFrameVexl &&
                   bytes.back() == kFrameEnd;
  if (request.framed) request.command = bytes.substr(2, bytes.size() - 3);
  // Moved last because the checks and the substr above still read it.
  request.bytes = std::move(bytes);
  return request;
}

std::string Frame(std::string_view text) {
  std::string frame;
  frame.reserve(text.size() + 3);
  frame += kFrameStart;
  frame += kFrameVexl;
  frame += text;
  frame += kFrameEnd;
  return frame;
}

bool IsPing(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == kFrameStart && bytes[1] == kRawPing;
}

bool IsWakeUp(std::string_view bytes) {
  return bytes.size() >= 3 && bytes[0] == kFrameStart && bytes[1] == kRawWakeUp &&
         bytes[2] == '\x01';
}

std::string StreamAssembler::Take(size_t count) {
  std::string out = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return out;
}

std::optional<std::string> StreamAssembler::Next() {
  if (buffer_.empty()) return std::nullopt;
  // With no start byte buffered, find returns npos and the min takes the whole buffer.
  if (buffer_[0] != kFrameStart) return Take(std::min(buffer_.find(kFrameStart), buffer_.size()));
  if (buffer_.size() < 2) return std::nullopt;
  switch (buffer_[1]) {
    case kFrameVexl: {
      size_t end = buffer_.find(kFrameEnd, 2);
      if (end != std::string::npos) return Take(end + 1);
      // An endless frame is handed out whole once it passes the limit, which empties the buffer.
      if (buffer_.size() > kMaxStreamRequest) return Take(buffer_.size());
      return std::nullopt;
    }
    case kRawPing:
      return Take(2);
    case kRawWakeUp:
      if (buffer_.size() < 3) return std::nullopt;
      return Take(3);
    default:
      // Searching from 1 skips the current start byte: 00 41 00 07 yields 00 41 and leaves 00 07.
      return Take(std::min(buffer_.find(kFrameStart, 1), buffer_.size()));
  }
}

}  // namespace nolvik::sim
