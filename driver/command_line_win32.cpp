/*
 * Gives the default file's path with the backslash separators of Windows.
 */
#include "driver/command_line.h"

const char kDefaultOpenPath[] = "..\\blink\\Ex.hex";
