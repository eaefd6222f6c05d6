// SerializerBase: the interface of the application's own serializers, looked up by type id.
#ifndef KORVANE_CLIENT_SERIALIZATION_SERIALIZERBASE_H_
#define KORVANE_CLIENT_SERIALIZATION_SERIALIZERBASE_H_

namespace korvane {
namespace client {
namespace serialization {

class ObjectDataOutput;
class ObjectDataInput;

// Registered through SerializationConfig (held by shared pointer there and by the serialization service).
// When a stream carries the serializer's type id, `read` fills a default-constructed object of the
// registered type. It may run on several threads at once; the library holds no lock while it runs.
// A user type served this way also needs a getKorvaneTypeId(const T*) overload returning the type id, in
// T's own namespace so that argument-dependent lookup finds it.
class SerializerBase {
 public:
  virtual ~SerializerBase() {}

  // The id under which the serializer is registered; must not be one of the built-in ids (0 to -20).
  virtual int getTypeId() const = 0;
  // Writes `object` (of the registered type). The library never writes through user serializers; the
  // operation is the application's own counterpart of `read`.
  virtual void write(ObjectDataOutput& out, const void* object) = 0;
  // Fills `object`, a default-constructed instance of the registered type, from `in`.
  virtual void read(ObjectDataInput& in, void* object) = 0;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_SERIALIZERBASE_H_
