/*
 * Returns a fixed semicolon, since Windows paths can themselves contain a colon.
 */
#include "driver/port_list_separator.h"

char PortListSeparator() { return ';'; }
