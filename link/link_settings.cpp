#include "link/link_settings.h"

#include "link/adapters/backend.h"
#include "link/ft_device.h"

void UseLinkSettings(const LinkSettings &settings) {
  ChooseBackend(settings);
  ftDevice.settings = settings;
}
