/*
 * Reads the line rate from the environment and words the complaint for a refused one; a refusal
 * leaves the caller's value untouched.
 */
#include "link/adapters/line_rate.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diagnostics.h"

namespace {

constexpr uint32_t kPowerUpBaud = 9600;

}  // namespace

bool LineRateFromEnvironment(uint32_t highest, uint32_t *baud) {
  const char *text = std::getenv("HEXFLASH_BAUD");
  if (text == nullptr || *text == '\0') {
    *baud = kPowerUpBaud;
    return true;
  }
  const size_t length = std::strlen(text);
  // Ten digits are past every rate; more would overflow the conversion.
  if (std::strspn(text, "0123456789") != length || length > 10) return false;
  const unsigned long long value = std::strtoull(text, nullptr, 10);
  // Ten digits give at most 9999999999, which fits 64 bits, so this check sees the true value
  // before the cast narrows it to 32.
  if (value == 0 || value > highest) return false;
  *baud = static_cast<uint32_t>(value);
  return true;
}

void DiagnoseLineRate() {
  const char *text = std::getenv("HEXFLASH_BAUD");
  Diagnose(std::string("HEXFLASH_BAUD=") + (text != nullptr ? text : "") + " is not a supported rate");
}
