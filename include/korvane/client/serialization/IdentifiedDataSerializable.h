// IdentifiedDataSerializable: the interface of objects serialized under a factory id and a class id.
#ifndef KORVANE_CLIENT_SERIALIZATION_IDENTIFIEDDATASERIALIZABLE_H_
#define KORVANE_CLIENT_SERIALIZATION_IDENTIFIEDDATASERIALIZABLE_H_

namespace korvane {
namespace client {
namespace serialization {

class ObjectDataOutput;
class ObjectDataInput;

// Written as type id -2, a true flag, the factory id, the class id, then whatever writeData writes; both
// sides know the class by its two ids, so no field names or types travel. readData reads the fields back
// in the same order into an object made by the caller (deserialization default-constructs it).
class IdentifiedDataSerializable {
 public:
  virtual ~IdentifiedDataSerializable() {}

  virtual int getFactoryId() const = 0;
  virtual int getClassId() const = 0;
  virtual void writeData(ObjectDataOutput& out) const = 0;
  virtual void readData(ObjectDataInput& in) = 0;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_IDENTIFIEDDATASERIALIZABLE_H_
