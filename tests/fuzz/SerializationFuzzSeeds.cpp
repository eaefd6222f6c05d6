// Writes the fuzzer's starting corpus: one file per well-formed blob, its first byte the fuzzer's mode.
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "korvane/client/config/SerializationConfig.h"
#include "korvane/client/serialization/pimpl/SerializationService.h"
#include "unit/serialization/TestTypes.h"

namespace {

using korvane::client::serialization::pimpl::Data;
namespace testing = korvane::testing;

// Writes the mode byte and then the blob's raw bytes to seed<index> in the directory. The result
// is true only if the open, both writes and the close succeed. An existing file of that name is
// truncated, so each call in a run needs its own index.
bool writeSeed(const std::string& directory, int index, int mode, const Data& data) {
  std::string path = directory + "/seed" + std::to_string(index);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    return false;
  }
  const unsigned char modeByte = static_cast<unsigned char>(mode);
  bool ok = std::fwrite(&modeByte, 1, 1, file) == 1;
  const std::vector<korvane::byte>& bytes = *data.toByteArray();
  ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close comes first in the expression so that it also runs after a failed write; buffered
  // bytes may fail to reach the file only here.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string directory(argv[1]);
  // The result is ignored because the directory may already exist; if it cannot be used, opening
  // the first seed fails.
  mkdir(directory.c_str(), 0755);
  korvane::client::config::SerializationConfig config;
  korvane::client::serialization::pimpl::SerializationService service(config);

  testing::Outer outer;
  outer.id = 1;
  outer.in.reset(new testing::Inner(2));
  outer.arr = {testing::Inner(3), testing::Inner(4)};
  outer.ints = {5, 6};
  testing::PersonV1 person;
  person.a = 7;
  testing::Node node;
  node.next.reset(new testing::Node());
  testing::Simple simple(8, "text");
  testing::Identified identified(9);
  // One character each of one, two and three UTF-8 bytes.
  std::string text("a\xC3\xA9\xE2\x82\xAC");
  std::vector<std::string> texts = {"x", "yz"};
  std::vector<long> longs = {-1, 2};
  int number = 10;

  bool ok = true;
  int index = 0;
  // The fuzzer serializes sample objects first when 0x80 is set, and its low four bits choose the
  // read: 0x80 | 3 is 0x83, a Node read after that preparation.
  for (int registered : {0, 0x80}) {
    ok = ok && writeSeed(directory, index++, registered | 0, service.toData(&outer));
    // The same PersonV1 goes out twice: mode 1 reads it as PersonV2, mode 2 as PersonV1.
    ok = ok && writeSeed(directory, index++, registered | 1, service.toData(&person));
    ok = ok && writeSeed(directory, index++, registered | 2, service.toData(&person));
    ok = ok && writeSeed(directory, index++, registered | 3, service.toData(&node));
    ok = ok && writeSeed(directory, index++, registered | 4, service.toData(&simple));
  }
  ok = ok && writeSeed(directory, index++, 5, service.toData(&identified));
  ok = ok && writeSeed(directory, index++, 6, service.toData(&text));
  ok = ok && writeSeed(directory, index++, 7, service.toData(&texts));
  ok = ok && writeSeed(directory, index++, 8, service.toData(&longs));
  ok = ok && writeSeed(directory, index++, 9, service.toData(&number));
  // Mode 15 feeds the bytes to the DataInput reads instead of toObject. With ten seeds from the
  // loop, this one is seed15.
  ok = ok && writeSeed(directory, index++, 15, service.toData(&texts));
  if (!ok) {
    std::fprintf(stderr, "could not write the corpus to %s\n", directory.c_str());
    return 1;
  }
  return 0;
}
