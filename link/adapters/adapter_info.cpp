#include "link/adapters/adapter_info.h"

#include "link/adapters/backend.h"

namespace {

// Plain storage: set by an open, read by whoever reports on the run.
bool opened = false;
bool textsAsked = false;
AdapterInfo lastOpened;
bool gone = false;

}  // namespace

std::vector<AdapterInfo> ListAdapters() {
  const AdapterBackend *backend = ActiveBackend();
  if (backend == D2xxBackend()) return D2xxAdapters();
#if !defined(_WIN32)
  if (backend == SerialBackend()) return SerialAdapters();
#endif
  return {};
}

bool LastOpenedAdapter(AdapterInfo *info) {
  if (!opened) return false;
  if (!textsAsked && lastOpened.serial.empty() && lastOpened.description.empty()) {
    D2xxFillTexts(&lastOpened);
    textsAsked = true;
  }
  if (info != nullptr) *info = lastOpened;
  return true;
}

void NoteOpenedAdapter(const AdapterInfo &info) {
  lastOpened = info;
  opened = true;
  textsAsked = false;
  gone = false;
}

void NoteAdapterGone() { gone = true; }
bool AdapterGone() { return gone; }
