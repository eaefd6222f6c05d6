// Portable: the interface of objects written as a table of named, typed fields.
#ifndef KORVANE_CLIENT_SERIALIZATION_PORTABLE_H_
#define KORVANE_CLIENT_SERIALIZATION_PORTABLE_H_

namespace korvane {
namespace client {
namespace serialization {

class PortableWriter;
class PortableReader;

// A portable class is named by its factory id and class id. writePortable must write the same fields, with
// the same types, every time: its first call for a class is the dry run that defines the class. A field
// must not be written twice. readPortable reads fields by name, in any order, into an object made by the
// caller (deserialization default-constructs it). Both run on the serializing or deserializing thread.
class Portable {
 public:
  virtual ~Portable() {}

  virtual int getFactoryId() const = 0;
  virtual int getClassId() const = 0;
  virtual void writePortable(PortableWriter& writer) const = 0;
  virtual void readPortable(PortableReader& reader) = 0;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PORTABLE_H_
