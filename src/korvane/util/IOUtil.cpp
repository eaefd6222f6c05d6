// Closing resources on behalf of owners that cannot act on a failure.
#include "korvane/util/IOUtil.h"

#include "korvane/client/exception/IException.h"
#include "korvane/util/Closeable.h"
#include "korvane/util/ILogger.h"

namespace korvane {
namespace util {

void IOUtil::closeResource(Closeable* resource) {
  if (resource == nullptr) {
    return;
  }
  try {
    resource->close();
  } catch (client::exception::IException& e) {
    ILogger* logger = ILogger::getLogger();
    if (logger->isEnabled(FINEST)) {
      logger->finest(std::string("closeResource failed") + e.what());
    }
  }
}

}  // namespace util
}  // namespace korvane
