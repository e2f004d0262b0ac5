/*
 * Copies gethostname's answer; the zeroed spare last byte keeps a cut name terminated.
 */
#include "driver/host_name.h"

#include <unistd.h>

bool HostName(std::string *name) {
  char text[256] = "";
  if (gethostname(text, sizeof text - 1) != 0) return false;
  *name = text;
  return true;
}
