// Why a run failed, in words, on standard error: one line each, only for
// failures and warnings, never on a clean run. Standard output stays as it
// always was; these lines come in addition. Every "hexflash: " line of the
// tool starts here, so the prefix has one home.
#pragma once

#include <string>

// "hexflash: SUBJECT: CAUSE"
void Diagnose(const std::string &subject, const std::string &cause);
// "hexflash: TEXT"
void Diagnose(const std::string &text);

// -v: "hexflash: TEXT" as Diagnose writes it, but no part of the run's
// record: a trace of every adapter call would bury the log's detail.
void Trace(const std::string &text);

// The run log keeps every line through this (TEXT without the prefix), so
// the link and the loader diagnose without depending on the log.
void SetDiagnosticRecorder(void (*record)(const std::string &text));
