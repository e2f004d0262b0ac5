// A small program for the d2xx backend's tests; its link settings come from
// the environment through the settings table, as the tool's do.
//   exit_close_probe list    prints "<backend> <status> <count>"
//   exit_close_probe leave   opens adapter 0 into ftDevice and returns from main
//   exit_close_probe close   the same, with ftDevice.Close() before returning
//   exit_close_probe setup   opens adapter 0 and sets it up as target selection
//                            does; prints the link's status and error text
//   exit_close_probe lines   the same, then HEXFLASH_RESET as the selection
//                            runs it; prints its result, status and error text
// Before returning it appends "main returns" to D2XX_CALL_STUB_LOG, so the log
// shows whether a close came before or after main.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/settings.h"
#include "link/adapters/backend.h"
#include "link/ft_device.h"
#include "link/line_sequence.h"
#include "link/link_settings.h"

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  Settings settings;
  ReadEnvironmentSettings(&settings);
  UseLinkSettings(LinkSettingsOf(settings));
  if (std::strcmp(argv[1], "list") == 0) {
    DWORD n = 0;
    FT_STATUS status = FT_ListDevices(&n, nullptr, FT_LIST_NUMBER_ONLY);
    std::printf("%s %u %u\n", ActiveBackend()->name, static_cast<unsigned>(status),
                static_cast<unsigned>(n));
    return 0;
  }
  if (std::strcmp(argv[1], "setup") == 0) {
    ftDevice.ftStatus = FT_Open(0, &ftDevice.ftHandle);
    std::printf("open %u\n", static_cast<unsigned>(ftDevice.ftStatus));
    const bool ok = ftDevice.InitPort();
    std::printf("setup %d %u [%s]\n", ok ? 1 : 0, static_cast<unsigned>(ftDevice.ftStatus),
                ftDevice.ErrorText);
    ftDevice.Close();
    return 0;
  }
  if (std::strcmp(argv[1], "lines") == 0) {
    ftDevice.ftStatus = FT_Open(0, &ftDevice.ftHandle);
    ftDevice.InitPort();
    const bool ran = RunSequence(&ftDevice, SequenceWhen::kReset);
    std::printf("lines %d %u [%s]\n", ran ? 1 : 0, static_cast<unsigned>(ftDevice.ftStatus),
                ftDevice.ErrorText);
    ftDevice.Close();
    return 0;
  }
  if (FT_Open(0, &ftDevice.ftHandle) != FT_OK) return 3;
  if (std::strcmp(argv[1], "close") == 0) ftDevice.Close();
  if (const char *log = std::getenv("D2XX_CALL_STUB_LOG")) {
    if (std::FILE *f = std::fopen(log, "a")) {
      std::fputs("main returns\n", f);
      std::fclose(f);
    }
  }
  return 0;
}
