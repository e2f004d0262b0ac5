/*
 * Builds a slot's environment in three steps: inherited entries that name no setting, settings
 * present in the gang's Settings, then the slot's own words. Inherited settings are dropped first,
 * so a value from Settings replaces the old entry instead of standing beside it.
 */
#include "gang/slot_environment.h"

namespace {

// The settings a slot never inherits from the gang.
bool SlotsOwn(Setting setting, const std::string &slotVariable) {
  switch (setting) {
    case Setting::kPort:
    case Setting::kPorts:
    case Setting::kLog:
    case Setting::kNumber:
    case Setting::kStatus:
      return true;
    default:
      // Whichever variable names this slot's port or adapter is withheld too, since the slot's own
      // value is added under it.
      return slotVariable == RowOf(setting).variable;
  }
}

}  // namespace

std::vector<std::string> SlotEnvironment(const std::vector<std::string> &inherited,
                                         const Settings &settings, const SlotHandOver &slot,
                                         bool (*names)(const std::string &entry,
                                                       const char *name)) {
  std::vector<std::string> env;
  for (const std::string &entry : inherited) {
    bool setting = false;
    for (const SettingRow &row : kSettingRows) setting = setting || names(entry, row.variable);
    if (!setting) env.push_back(entry);
  }
  for (const SettingRow &row : kSettingRows) {
    if (!settings.Present(row.setting) || SlotsOwn(row.setting, slot.variable)) continue;
    env.push_back(std::string(row.variable) + "=" + settings.Value(row.setting));
  }
  env.push_back(slot.variable + "=" + slot.slot);
  env.push_back("HEXFLASH_LOG=" + slot.record);
  // An empty number adds no entry, rather than one with an empty value.
  if (!slot.number.empty()) env.push_back("HEXFLASH_NUMBER=" + slot.number);
  return env;
}
