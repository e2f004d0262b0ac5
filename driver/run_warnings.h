// One-line warnings on standard error for runs whose standard output and
// status stay as they always were, but which did not do what they seem to.
#pragma once

// The image is ready but holds nothing the loader can reach.
void WarnNoProgramData(const char *shownPath, bool verifying);
// The program is written and verified but the run byte did not go out.
void WarnRunNotSent(const char *errorText);
