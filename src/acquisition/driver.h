// Which ps2000 driver the program runs on: the vendor's library, found on the library search
// path before the simulator, or the simulated oscilloscope that ships with ntscope.
#ifndef NTSCOPE_ACQUISITION_DRIVER_H
#define NTSCOPE_ACQUISITION_DRIVER_H

#include <string>

// One line, without its newline, saying the driver and the file it was loaded from:
// "Driver: the simulated oscilloscope (/usr/lib/ntscope/libps2000.so); ..." or
// "Driver: the vendor's ps2000 library, /opt/picoscope/lib/libps2000.so".
std::string driver_in_use();

#endif
