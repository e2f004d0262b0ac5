// What separates the ports of HEXFLASH_PORTS: the platform's separator of
// PATH, ':' on POSIX systems and ';' on Windows.
#pragma once

char PortListSeparator();
