// libFuzzer target for the supervisor's report reader: any bytes as a run
// log, read line by line into the figures. Beyond the sanitizers' own checks
// it traps when a line is lost or counted twice, when a text outgrows its
// bound, or when the totals disagree with their tables. Built by
// scripts/fuzz_report.sh only.
#include <stdio.h>

#include <cstddef>
#include <cstdint>

#include "gang/report_figures.h"
#include "gang/report_read.h"

namespace {

void Check(bool promise) {
  if (!promise) __builtin_trap();
}

struct Seen {
  ReportFigures figures;
  uint64_t records = 0;
};

void Take(const ReportRecord &record, void *context) {
  Seen *seen = static_cast<Seen *>(context);
  Check(record.error.size() <= kReportTextLimit && record.host.size() <= kReportTextLimit &&
        record.port.size() <= kReportTextLimit);
  ++seen->records;
  AddRecord(&seen->figures, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (stream == nullptr) return 0;
  Seen seen;
  SkipTally skipped;
  Check(ReadRecordStream(stream, "fuzz", Take, &seen, &skipped));
  fclose(stream);
  FinishFigures(&seen.figures);
  uint64_t lines = 0;
  for (size_t k = 0; k < size; ++k) lines += data[k] == '\n';
  if (size > 0 && data[size - 1] != '\n') ++lines;
  Check(seen.records + skipped.Total() <= lines);
  Check(seen.figures.all.boards == seen.records);
  uint64_t byHost = 0, bySlot = 0, byCause = 0;
  for (const auto &host : seen.figures.hosts) byHost += host.second.boards;
  for (const auto &slot : seen.figures.slots) bySlot += slot.second.tally.boards;
  for (const auto &cause : seen.figures.causes) byCause += cause.second.count;
  Check(byHost == seen.records && bySlot == seen.records && byCause == seen.figures.all.Failed());
  for (const SlotFlag &flag : SlotFlags(seen.figures)) Check(flag.p >= 0 && flag.p <= 1);
  return 0;
}
