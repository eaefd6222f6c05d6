// Writes the starting corpus of the protocol fuzzer: well-formed reply and event streams, whole and in
// fragments, and streams that break the error decoder or the builder's fragment caps, one file each (a
// read-size byte, then the frames).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "unit/protocol/FrameBytes.h"

namespace {

using korvane::client::protocol::Bytes;
using korvane::client::protocol::ClientMessageBuilder;
using korvane::client::protocol::testing::blobOf;
using korvane::client::protocol::testing::FrameBytes;

Bytes member(const std::string& uuid) {
  return FrameBytes(0).address("127.0.0.1", 5701).string(uuid).u8(0).int32(1).string("k").string("v").bytes();
}

const int32_t kLargestFrame = ClientMessageBuilder::MAX_FRAME_LENGTH;

// First fragments without payload under `count` correlation ids from `firstId` on, never finished.
std::vector<Bytes> firstFragments(int64_t firstId, size_t count) {
  std::vector<Bytes> frames;
  for (size_t i = 0; i < count; ++i) {
    frames.push_back(FrameBytes(104, firstId + static_cast<int64_t>(i), 0x80).bytes());
  }
  return frames;
}

// The fields of a frame written by FrameBytes, without its header.
Bytes fields(const Bytes& frame) { return Bytes(frame.begin() + 22, frame.end()); }

bool writeFile(const std::string& path, const std::vector<Bytes>& frames, unsigned char readSize) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  std::fputc(readSize, file);
  for (const Bytes& frame : frames) {
    std::fwrite(frame.data(), 1, frame.size(), file);
  }
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string directory(argv[1]);
  mkdir(directory.c_str(), 0755);
  const std::string message = "message";
  const std::vector<std::vector<Bytes> > seeds = {
      {FrameBytes(100, 1).bytes(), FrameBytes(101, 2).u8(1).bytes(), FrameBytes(104, 3).string("id").bytes()},
      {FrameBytes(105, 4).u8(0).blob(blobOf(12)).bytes(),
       FrameBytes(106, 5).int32(2).blob(blobOf(8)).blob(blobOf(9)).bytes()},
      {FrameBytes(107, 6).u8(0).u8(0).address("127.0.0.1", 5701).nullString(&message).u8(1).u8(1).bytes()},
      {FrameBytes(108, 7).int32(1).address("10.0.0.1", 5701).int32(2).int32(0).int32(1).bytes()},
      {FrameBytes(109, 8)
           .int32(29)
           .string("E")
           .nullString(&message)
           .int32(1)
           .string("K")
           .string("m")
           .u8(1)
           .int32(3)
           .int32(-1)
           .u8(1)
           .bytes()},
      {FrameBytes(110, 9).int32(1).string("kv:impl:mapService").string("m").bytes(),
       FrameBytes(111, 10).u8(0).blob(blobOf(8)).blob(blobOf(8)).raw(Bytes(80, 0)).bytes()},
      {FrameBytes(115, 11).int32(1).int32(1).blob(blobOf(10)).bytes(),
       FrameBytes(117, 12).int32(1).blob(blobOf(8)).blob(blobOf(8)).bytes()},
      {FrameBytes(200, 13, 0xC1).raw(fields(member("a"))).int32(1).bytes(),
       FrameBytes(201, 13, 0xC1).int32(2).raw(fields(member("a"))).raw(fields(member("b"))).bytes(),
       FrameBytes(202, 13, 0xC1).string("a").string("k").int32(1).nullString(&message).bytes()},
      {FrameBytes(203, 14, 0xC1)
           .u8(0)
           .blob(blobOf(8))
           .u8(1)
           .u8(1)
           .u8(1)
           .int32(1)
           .string("m")
           .int32(1)
           .bytes(),
       FrameBytes(204, 15, 0xC1).u8(0).blob(blobOf(8)).string("m").int32(1).bytes(),
       FrameBytes(205, 16, 0xC1).blob(blobOf(8)).int64(1).string("m").bytes()},
      {FrameBytes(206, 17, 0xC1).int32(1).int32(0).u8(0).address("h", 1).bytes(),
       FrameBytes(207, 18, 0xC1).string("o").string("s").string("CREATED").bytes(),
       FrameBytes(209, 19, 0xC1).int32(3).string("m").bytes(), FrameBytes(215, 20, 0xC1).u8(1).bytes(),
       FrameBytes(216, 21, 0xC1).int32(1).blob(blobOf(8)).bytes()},
      // Fragments of two messages, interleaved.
      {FrameBytes(106, 30, 0x80).int32(2).bytes(), FrameBytes(104, 31, 0x80).int32(2).bytes(),
       FrameBytes(106, 30, 0x00).blob(blobOf(8)).bytes(),
       FrameBytes(104, 31, 0x40).raw(Bytes{'i', 'd'}).bytes(),
       FrameBytes(106, 30, 0x40).blob(blobOf(8)).bytes()},
      // Error replies whose stack-trace count or class-name length runs past the frame, or is negative.
      {FrameBytes(109, 40).int32(29).string("E").u8(1).int32(0x7fffffff).bytes(),
       FrameBytes(109, 41).int32(29).int32(1000).raw(Bytes{'E', 'x'}).bytes(),
       FrameBytes(109, 42).int32(29).int32(-7).u8(1).int32(0).int32(-1).u8(1).bytes(),
       // "Try elsewhere" to a retryable call (correlation id 1 modulo 3): resent, which fails without
       // members.
       FrameBytes(109, 43).int32(56).string("T").u8(1).int32(0).int32(-1).u8(1).bytes()},
      // A message in fragments that its next fragment would grow past the largest frame.
      {FrameBytes(104, 50, 0x80).int32(1).bytes(), FrameBytes(104, 50, 0x00).bytes(kLargestFrame)},
      // A first fragment that would take the messages in fragments past their byte cap.
      {FrameBytes(104, 51, 0x80).int32(1).bytes(), FrameBytes(104, 52, 0x80).bytes(kLargestFrame)},
      // First fragments of one message more than the builder keeps at a time.
      firstFragments(60, ClientMessageBuilder::kMaxPartialMessages + 1),
  };
  for (size_t i = 0; i < seeds.size(); ++i) {
    for (unsigned char readSize : {static_cast<unsigned char>(255), static_cast<unsigned char>(6)}) {
      const std::string path = directory + "/seed-" + std::to_string(i) + "-" + std::to_string(readSize);
      if (!writeFile(path, seeds[i], readSize)) {
        std::perror(path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
