// What the link is told at start: which backend, which adapters, how fast,
// and the control-line sequences. The driver fills it once from its
// settings (flags over variables, every value already checked) and hands it
// down with UseLinkSettings; nothing below reads the environment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An adapter's own rate after power-up, the rate when none is asked for.
constexpr uint32_t kPowerUpBaud = 9600;

struct LinkSettings {
  std::string backend;             // "serial" or "d2xx"; empty: the platform's own
  std::string port;                // one port, as typed; empty: none named
  // The ports to try in order, when a list was given; a given empty list
  // names none (the serial backend then finds no adapter).
  bool portsListed = false;
  std::vector<std::string> ports;
  std::string serial;              // only adapters with this USB serial number; empty: any
  uint32_t baud = kPowerUpBaud;
  bool lowLatency = true;          // ask the adapter for its shortest latency timer
  std::string d2xxLibrary;         // empty: the platform's library name
  std::string reset;               // run after each open, before the greeting; empty: none
  std::string resetAfter;          // run when the operation ends; empty: none
};

// Chooses the backend table from settings.backend, hands the table what it
// needs, and keeps the sequences for the selection and the operation's end.
// Opens nothing; called once at start (and by tests, before each case).
void UseLinkSettings(const LinkSettings &settings);
