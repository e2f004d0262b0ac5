// The port the lines on standard error name, in a file of its own: it needs
// only the backend, so whatever reports on the link (the sequences too) can
// ask it without reaching above itself.
#pragma once

#include <string>

// The adapter the link has open now, or had open last: its port, or
// "d2xx:K"; "the adapter" when none was opened.
std::string LinkPortName();
