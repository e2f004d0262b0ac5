// Where standard output goes, as far as it bears on standard error's
// lines: into the same place (terminal, pipe or file), or into a pipe. One
// file per platform.
#pragma once

// Asked once; the answer is kept for the run.
bool OutputsShareAFile();

// Standard output is a pipe (or socket): whoever reads it may show its text
// on the very screen standard error is on, at a moment of its own.
bool StdoutIsAPipe();
