// Library settings, callback registration and text release.
#include <cstdlib>

#include "library/instance.h"
#include "nolvik.h"

using namespace nolvik;

void SetExecuteTimeOut(int32_t milliseconds) {
  App().settings.timeout_ms = milliseconds;
}

int32_t GetExecuteTimeOut(void) {
  return App().settings.timeout_ms;
}

// A count outside 1 to 10 is ignored without notice, so 0 or 11 keeps the previous setting.
void SetExecuteRetryTimes(uint8_t count) {
  if (count >= 1 && count <= 10) App().settings.retries = count;
}

// The cast loses nothing for values stored by SetExecuteRetryTimes, which lets through 10 at most.
uint8_t GetExecuteRetryTimes(void) {
  return static_cast<uint8_t>(App().settings.retries.load());
}

void SetTriggerSendEvent(int32_t flag) {
  App().trigger_send = flag;
}

void SetTriggerReceiveEvent(int32_t flag) {
  App().trigger_receive = flag;
}

void SetTCPAutoReconnect(int32_t flag) {
  App().auto_reconnect = flag;
}

// The four registration functions share one callback registry and differ only in the kind they
// set.
void OnDataSend(NolvikCallback callback) {
  App().callbacks.Set(CallbackKind::kDataSent, callback);
}

void OnDataReceive(NolvikCallback callback) {
  App().callbacks.Set(CallbackKind::kDataReceived, callback);
}

void OnConnect(NolvikCallback callback) {
  App().callbacks.Set(CallbackKind::kConnect, callback);
}

void OnClose(NolvikCallback callback) {
  App().callbacks.Set(CallbackKind::kClose, callback);
}

// Releases with free, so the text must come from the malloc family; null does nothing.
void DeleteString(char* text) {
  std::free(text);
}

uint16_t NolvikCallbackNode(void) {
  return HostCallbacks::CurrentNode();
}
