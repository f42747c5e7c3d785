#include "capture/pcapng.h"

namespace nolvik::capture {
namespace {

constexpr uint32_t kSectionHeaderType = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescriptionType = 1;
constexpr uint32_t kInterfaceStatisticsType = 5;
constexpr uint32_t kEnhancedPacketType = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kShbUserApplication = 4;
constexpr uint16_t kIfName = 2;
constexpr uint16_t kIsbIfRecv = 4;
constexpr uint16_t kIsbIfDrop = 5;

// Little-endian throughout; the byte-order magic tells readers so.
void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

void Put64(Bytes& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

void Pad(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// A pcapng timestamp: the high word first, each word in the file's byte order.
void PutTimestamp(Bytes& out, uint64_t micros) {
  Put32(out, static_cast<uint32_t>(micros >> 32));
  Put32(out, static_cast<uint32_t>(micros));
}

void PutOption(Bytes& out, uint16_t code, const void* value, size_t length) {
  Put16(out, code);
  Put16(out, static_cast<uint16_t>(length));
  auto p = static_cast<const uint8_t*>(value);
  out.insert(out.end(), p, p + length);
  Pad(out);
}

void PutTextOption(Bytes& out, uint16_t code, std::string_view text) {
  PutOption(out, code, text.data(), text.size() > 0xFFFF ? 0xFFFF : text.size());
}

void PutCountOption(Bytes& out, uint16_t code, uint64_t count) {
  Bytes v;
  Put64(v, count);
  PutOption(out, code, v.data(), v.size());
}

// Writes the block type and a length placeholder; returns the block's offset.
size_t BeginBlock(Bytes& out, uint32_t type) {
  size_t at = out.size();
  Put32(out, type);
  Put32(out, 0);
  return at;
}

// The total length goes both after the type and at the very end.
void EndBlock(Bytes& out, size_t at) {
  auto length = static_cast<uint32_t>(out.size() - at + 4);
  for (size_t i = 0; i < 4; ++i) out[at + 4 + i] = static_cast<uint8_t>(length >> (8 * i));
  Put32(out, length);
}

}  // namespace

void AppendSectionHeader(Bytes& out, std::string_view application) {
  size_t at = BeginBlock(out, kSectionHeaderType);
  Put32(out, kByteOrderMagic);
  Put16(out, 1);
  Put16(out, 0);
  Put64(out, ~uint64_t{0});  // section length not given: written as it grows
  PutTextOption(out, kShbUserApplication, application);
  PutOption(out, kOptionEnd, nullptr, 0);
  EndBlock(out, at);
}

void AppendInterfaceDescription(Bytes& out, uint16_t link_type, std::string_view name) {
  size_t at = BeginBlock(out, kInterfaceDescriptionType);
  Put16(out, link_type);
  Put16(out, 0);
  Put32(out, 0);  // no snapshot length: packets are kept whole
  PutTextOption(out, kIfName, name);
  PutOption(out, kOptionEnd, nullptr, 0);
  EndBlock(out, at);
}

void AppendEnhancedPacket(Bytes& out, uint32_t interface_id, uint64_t micros, const uint8_t* packet,
                          size_t length) {
  size_t at = BeginBlock(out, kEnhancedPacketType);
  Put32(out, interface_id);
  PutTimestamp(out, micros);
  Put32(out, static_cast<uint32_t>(length));
  Put32(out, static_cast<uint32_t>(length));
  out.insert(out.end(), packet, packet + length);
  Pad(out);
  EndBlock(out, at);
}

void AppendInterfaceStatistics(Bytes& out, uint32_t interface_id, uint64_t micros,
                               uint64_t received, uint64_t dropped) {
  size_t at = BeginBlock(out, kInterfaceStatisticsType);
  Put32(out, interface_id);
  PutTimestamp(out, micros);
  PutCountOption(out, kIsbIfRecv, received);
  PutCountOption(out, kIsbIfDrop, dropped);
  PutOption(out, kOptionEnd, nullptr, 0);
  EndBlock(out, at);
}

size_t WholeBlockBytes(const uint8_t* blocks, size_t length) {
  size_t whole = 0;
  // Each block's total length is its second word, in the file's byte order.
  while (length - whole >= 8) {
    const uint8_t* b = blocks + whole + 4;
    const size_t block = b[0] | b[1] << 8 | b[2] << 16 | static_cast<size_t>(b[3]) << 24;
    if (block < 12 || block > length - whole) break;
    whole += block;
  }
  return whole;
}

}  // namespace nolvik::capture
