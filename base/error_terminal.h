// Whether standard error is a terminal a person watches, and how wide it is:
// only there does a run draw its live progress. One file per platform.
#pragma once

// Asked once; the answer is kept for the run.
bool StderrIsTerminal();
// The terminal's width in columns; 0 when it does not say.
int StderrColumns();
