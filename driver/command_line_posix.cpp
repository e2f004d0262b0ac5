#include "driver/command_line.h"

// The default file's separators turned into this system's.
const char kDefaultOpenPath[] = "../blink/Ex.hex";
