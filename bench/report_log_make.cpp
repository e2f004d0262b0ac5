// Writes a run log of N gang records for bench/report.sh: four stations of
// sixteen slots over thirty days, one board in twenty failing in one of the
// ways a line sees (silent board, hang-up, read-back mismatch, wrong ID),
// each line as long as the gang writes it.
//   report_log_make N FILE
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: report_log_make N FILE\n");
    return 2;
  }
  const long count = std::atol(argv[1]);
  std::FILE *out = std::fopen(argv[2], "w");
  if (out == nullptr || count < 0) return 2;
  std::mt19937 random(38);
  const long start = 1795000000;  // December 2026
  for (long k = 0; k < count; ++k) {
    const int host = static_cast<int>(k % 4);
    const int slot = static_cast<int>(k / 4 % 16) + 1;
    const long when = start + k * (30L * 86400 / (count > 0 ? count : 1));
    char time[40];
    std::snprintf(time, sizeof time, "2026-12-%02ldT%02ld:%02ld:%02ld.%03ldZ", 1 + when / 86400 % 28,
                  when / 3600 % 24, when / 60 % 60, when % 60, k % 1000);
    const unsigned roll = random() % 100;
    std::string tail;
    if (roll >= 5) {
      tail = R"j("stages":{"select":0.312,"erase":1.204,"write":6.731,"read":5.902,"verify":0.004},)j"
             R"j("failed_stage":null,"error":null,"detail":[],"status":1)j";
    } else if (roll == 0) {
      tail = R"j("stages":{"select":5.004},"failed_stage":"select","error":"Time-out in getb",)j"
             R"j("detail":["/dev/ttyUSB3: no answer to ID 255 within 5 s"],"status":0)j";
    } else if (roll == 1) {
      tail = R"j("stages":{"select":0.3,"erase":1.2,"write":2.1},"failed_stage":"write",)j"
             R"j("error":"Time-out in getb","detail":["no reply to row 12 within 5 s (the board stopped answering)"],"status":0)j";
    } else if (roll == 2) {
      tail = R"j("stages":{"select":0.3,"erase":1.2,"write":6.7,"read":5.9,"verify":0.0},)j"
             R"j("failed_stage":"verify","error":"code miss match in address 0a40","detail":["slot 0x0A40: wrote 0x1234, read back 0x1034; 3 of 4096 slots differ"],"status":0)j";
    } else {
      tail = R"j("stages":{"select":0.6},"failed_stage":"select","error":"Failed: There is no ID 255 device",)j"
             R"j("detail":["/dev/ttyUSB1 answered 0x07 to ID 255"],"status":0)j";
    }
    std::fprintf(out,
                 R"j({"time":"%s","version":"1.2.0","host":"station-%02d","backend":"serial",)j"
                 R"j("port":"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3X%02d-if00-port0",)j"
                 R"j("serial":"A10K3X%02d","reset":null,"reset_after":null,"mode":"p","operation":"program",)j"
                 R"j("device_id":255,"child_id":255,"file":"/srv/line/firmware/blink-2.4.1.hex",)j"
                 R"j("file_bytes":48213,"file_sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)j"
                 R"j("slots":4096,"dropped_bytes":0,"overlapping_bytes":0,"checksum_errors":0,)j"
                 R"j("number":%ld,"number_address":4094,%s,"slot":%d,"gang_run":"20261218T2208%02dZ-3fa2","gang_slots":16})j"
                 "\n",
                 time, host + 1, slot, slot, 10000 + k, tail.c_str(), slot, static_cast<int>(k / 64 % 60));
  }
  return std::fclose(out) == 0 ? 0 : 2;
}
