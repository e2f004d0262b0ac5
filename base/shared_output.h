// Whether standard output and standard error end up in one place (the same
// terminal, pipe or file), where their lines interleave. One file per
// platform.
#pragma once

// Asked once; the answer is kept for the run.
bool OutputsShareAFile();
