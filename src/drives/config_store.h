#pragma once
namespace nolvik {
class ConfigKey {
 public:
  void Close() {}
};
}  // namespace nolvik
