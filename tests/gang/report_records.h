// Run records as the tools write them, for the report's tests: a line of
// hexflash 1.2.0 as the gang appends it, with what a case changes.
#pragma once

#include <string>

struct RecordLine {
  std::string time = "2026-12-18T08:00:00.000Z";
  std::string host = "station-01";
  std::string port = "/dev/ttyUSB0";
  int slot = 1;                 // 0: no slot (a record of hexflash alone)
  std::string gangRun = "run-1";
  std::string stage;            // failed_stage; empty: none
  std::string error;            // empty with stage empty: none
  bool errorNull = true;
  int status = 1;
  double seconds = 12.0;        // the write's, the rest fixed
  long number = -1;             // -1: none
  std::string detail;           // one line of detail, or none
};

inline std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

inline std::string Line(const RecordLine &r) {
  std::string line = "{\"time\":" + Quoted(r.time) + ",\"version\":\"1.2.0\",\"host\":" + Quoted(r.host) +
                     ",\"backend\":\"serial\",\"port\":" + Quoted(r.port) +
                     ",\"serial\":null,\"reset\":null,\"reset_after\":null,\"mode\":\"p\","
                     "\"operation\":\"program\",\"device_id\":255,\"child_id\":255,\"file\":\"a.hex\","
                     "\"file_bytes\":100,\"file_sha256\":\"00\",\"slots\":40,\"dropped_bytes\":0,"
                     "\"overlapping_bytes\":0,\"checksum_errors\":0,\"number\":" +
                     (r.number >= 0 ? std::to_string(r.number) : "null") +
                     ",\"number_address\":null,\"stages\":";
  const bool failed = r.status != 1 || !r.stage.empty();
  line += failed ? "{\"select\":0.5}" : "{\"select\":0.5,\"erase\":0.5,\"write\":" +
                                            std::to_string(r.seconds - 2) +
                                            ",\"read\":1.0,\"verify\":0.0}";
  line += ",\"failed_stage\":" + (r.stage.empty() ? std::string("null") : Quoted(r.stage));
  line += ",\"error\":" + (r.errorNull && r.error.empty() && r.stage.empty() ? std::string("null")
                                                                              : Quoted(r.error));
  line += ",\"detail\":[" + (r.detail.empty() ? std::string() : Quoted(r.detail)) + "]";
  line += ",\"status\":" + std::to_string(r.status);
  if (r.slot > 0) {
    line += ",\"slot\":" + std::to_string(r.slot) + ",\"gang_run\":" + Quoted(r.gangRun) +
            ",\"gang_slots\":8";
  }
  return line + "}";
}

// A failed board: the stage and the error line's text.
inline RecordLine Failed(RecordLine r, const std::string &stage, const std::string &error) {
  r.stage = stage;
  r.error = error;
  r.errorNull = false;
  r.status = 0;
  return r;
}
