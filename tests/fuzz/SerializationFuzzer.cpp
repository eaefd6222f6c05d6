// libFuzzer target: arbitrary bytes as Data blobs and streams, read as every kind of value the client
// reads. Any exception of the library's hierarchy is an expected outcome; a crash, a sanitizer report, a
// hang or a huge allocation is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/exception/IException.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "korvane/util/ILogger.h"
#include "unit/serialization/TestTypes.h"

namespace {

using korvane::client::serialization::pimpl::Data;
using korvane::client::serialization::pimpl::DataInput;
using korvane::client::serialization::pimpl::SerializationService;
namespace testing = korvane::testing;

// Every primitive, string and array read of DataInput, in an order the input chooses.
void readStream(const std::vector<korvane::byte>& bytes) {
  DataInput in(bytes);
  for (int step = 0; step < 64 && in.available() > 0; ++step) {
    switch (in.readByte() % 12) {
      case 0:
        in.readInt();
        break;
      case 1:
        in.readLong();
        break;
      case 2:
        in.readUTF();
        break;
      case 3:
        in.readUTFArray();
        break;
      case 4:
        in.readByteArray();
        break;
      case 5:
        in.readCharArray();
        break;
      case 6:
        in.readIntArray();
        break;
      case 7:
        in.readLongArray();
        break;
      case 8:
        in.readDoubleArray();
        break;
      case 9:
        in.readBooleanArray();
        break;
      case 10:
        in.position(in.readShort());
        break;
      default:
        in.skipBytes(in.readByte());
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Type mismatches log at SEVERE; keep the fuzzer's output readable.
  korvane::util::ILogger::getLogger()->setLogLevel(1000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const int mode = data[0];
  std::unique_ptr<std::vector<korvane::byte> > blob(new std::vector<korvane::byte>(data + 1, data + size));
  // A fresh service per input keeps runs independent; half of them see registered definitions first.
  korvane::client::config::SerializationConfig config;
  SerializationService service(config);
  if (mode & 0x80) {
    testing::Outer outer;
    outer.in.reset(new testing::Inner(1));
    outer.arr = {testing::Inner(2)};
    testing::PersonV1 person;
    testing::Node node;
    service.toData(&outer);
    service.toData(&person);
    service.toData(&node);
  }
  try {
    if ((mode & 0x0F) == 15) {
      readStream(*blob);
      return 0;
    }
    Data value(std::move(blob));
    switch (mode & 0x0F) {
      case 0:
        service.toObject<testing::Outer>(value);
        break;
      case 1:
        service.toObject<testing::PersonV2>(value);
        break;
      case 2:
        service.toObject<testing::PersonV1>(value);
        break;
      case 3:
        service.toObject<testing::Node>(value);
        break;
      case 4:
        service.toObject<testing::Simple>(value);
        break;
      case 5:
        service.toObject<testing::Identified>(value);
        break;
      case 6:
        service.toObject<std::string>(value);
        break;
      case 7:
        service.toObject<std::vector<std::string> >(value);
        break;
      case 8:
        service.toObject<std::vector<long> >(value);
        break;
      case 9:
        service.toObject<int>(value);
        break;
      default: {
        value.getPartitionHash();
        value.hashCode();
        service.toObject<testing::Outer>(value);
        break;
      }
    }
  } catch (const korvane::client::exception::IException&) {
  }
  return 0;
}
