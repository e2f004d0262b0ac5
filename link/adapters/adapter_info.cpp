#include "link/adapters/adapter_info.h"

#include <cstdlib>

#include "link/adapters/backend.h"

bool ListAdapters(std::vector<AdapterInfo> *adapters) {
  adapters->clear();
  const AdapterBackend *backend = ActiveBackend();
  // A backend that cannot list its adapters lists none.
  return backend->Adapters == nullptr || backend->Adapters(adapters);
}

std::vector<AdapterInfo> ListAdapters() {
  std::vector<AdapterInfo> adapters;
  if (!ListAdapters(&adapters)) adapters.clear();
  return adapters;
}

bool LastOpenedAdapter(AdapterInfo *info) {
  const AdapterBackend *backend = ActiveBackend();
  return backend->LastOpened != nullptr && backend->LastOpened(info);
}

bool AdapterGone() {
  const AdapterBackend *backend = ActiveBackend();
  return backend->Gone != nullptr && backend->Gone();
}

const char *SerialNumberWanted() {
  const char *serial = std::getenv("HEXFLASH_SERIAL");
  return serial != nullptr && *serial != '\0' ? serial : nullptr;
}
