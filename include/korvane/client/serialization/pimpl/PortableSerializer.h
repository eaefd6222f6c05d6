// PortableSerializer: writes and reads the body of one portable object, its class version and field table.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLESERIALIZER_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLESERIALIZER_H_

namespace korvane {
namespace client {
namespace serialization {

class Portable;
class PortableReader;

namespace pimpl {

class DataInput;
class DataOutput;
class PortableContext;

// The single entry point of portable serialization. Holds only the context, which outlives it; any number
// of threads may use it at once. Catches nothing: every failure passes to the caller.
class PortableSerializer {
 public:
  explicit PortableSerializer(PortableContext& context);

  PortableSerializer(const PortableSerializer&) = delete;
  PortableSerializer& operator=(const PortableSerializer&) = delete;

  // REQUIRES: `out` is positioned where the class version goes (after the factory and class ids).
  // Looks up (or defines by a dry run) the class definition, writes its version, then the field table.
  void write(DataOutput& out, const Portable& object) const;

  // REQUIRES: `in` is positioned at the class version; the ids were read by the caller. Fills `object`
  // through its readPortable and leaves the input at the portable's end position.
  void read(DataInput& in, Portable& object, int factoryId, int classId) const;

  // A reader over the stream's definition (rebuilt from the stream when it is not registered): the default
  // reader when `portableVersion` (the local one) equals the stream's, the morphing reader otherwise.
  // REQUIRES: `in` is positioned just after the class version.
  PortableReader createReader(DataInput& in, int factoryId, int classId, int version,
                              int portableVersion) const;

  // The local class version: the one recorded for the class, else the object's own (recorded when above 0).
  int findPortableVersion(int factoryId, int classId, const Portable& object) const;

 private:
  PortableContext* context_;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLESERIALIZER_H_
