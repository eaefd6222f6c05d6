// The console's global output objects.
#include "ConsoleOutput.h"

bool silent = false;
printer mout;
printerSharedPtr moutPtr;

printer& printerSharedPtr::operator<<(const boost::shared_ptr<std::string>& value) {
  if (value) return mout << *value;
  return mout << "NULL";
}
