// DataSerializer: frames identified-data-serializable objects (type id -2).
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_DATASERIALIZER_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_DATASERIALIZER_H_

namespace korvane {
namespace client {
namespace serialization {

class IdentifiedDataSerializable;
class ObjectDataInput;
class ObjectDataOutput;

namespace pimpl {

// Stateless; any number of threads may use the one instance at once.
class DataSerializer {
 public:
  DataSerializer() {}

  DataSerializer(const DataSerializer&) = delete;
  DataSerializer& operator=(const DataSerializer&) = delete;

  // The body: bool true, int32 factory id, int32 class id, then the object's writeData.
  void write(ObjectDataOutput& out, const IdentifiedDataSerializable& object) const;
  // Reads the flag; true (any non-zero byte): the two ids (not compared with the object's), then the
  // object's readData. A false flag throws KorvaneSerializationException ("void DataSerializer::read").
  void read(ObjectDataInput& in, IdentifiedDataSerializable& object) const;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_DATASERIALIZER_H_
