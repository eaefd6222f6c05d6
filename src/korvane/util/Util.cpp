#include "korvane/util/Util.h"

#include <algorithm>

namespace korvane {
namespace util {

void gitDateToKorvaneLogDate(std::string& date) {
  date.erase(std::remove(date.begin(), date.end(), '"'), date.end());
  if (date == "NOT_FOUND") {
    return;
  }
  date.erase(std::remove(date.begin(), date.end(), '-'), date.end());
}

}  // namespace util
}  // namespace korvane
