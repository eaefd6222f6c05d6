// The console's output objects: the global silent flag and the printers that obey it.
#ifndef KORVANE_SAMPLES_COMMAND_CONSOLE_CONSOLEOUTPUT_H_
#define KORVANE_SAMPLES_COMMAND_CONSOLE_CONSOLEOUTPUT_H_

#include <iostream>
#include <string>

#include <boost/shared_ptr.hpp>

// When true, everything written through mout and moutPtr is suppressed. Main thread only.
extern bool silent;

// Writes to standard output unless silent is on; every piece of a chain tests the flag again.
class printer {
 public:
  template <typename T>
  printer& operator<<(const T& value) {
    if (!silent) std::cout << value;
    return *this;
  }
};

// Writes the held text, or "NULL" for an empty pointer, unless silent is on; the chain goes on with mout.
class printerSharedPtr {
 public:
  printer& operator<<(const boost::shared_ptr<std::string>& value);
};

extern printer mout;
extern printerSharedPtr moutPtr;

#endif  // KORVANE_SAMPLES_COMMAND_CONSOLE_CONSOLEOUTPUT_H_
