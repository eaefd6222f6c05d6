// SerializationService: turns values into Data blobs and back; one per client.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZATIONSERVICE_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZATIONSERVICE_H_

#include <memory>

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/pimpl/Data.h"
#include "korvane/client/serialization/pimpl/PortableContext.h"
#include "korvane/client/serialization/pimpl/SerializationConstants.h"

namespace korvane {
namespace client {
namespace config {
class SerializationConfig;
}  // namespace config

namespace serialization {

class SerializerBase;

namespace pimpl {

class DataOutput;
class SerializerHolder;

// Any thread may call toData, toObject, isNullData and registerSerializer at the same time: each
// conversion has its own writer or reader, the name table is read-only, and the registries lock
// themselves (no serialization lock is held while user code runs). A failed call keeps no state.
class SerializationService {
 public:
  // Keeps a reference to `config`, which outlives the service; takes its portable version and registers
  // its serializers in their order (of two with one type id the earlier serves).
  explicit SerializationService(const config::SerializationConfig& config);

  SerializationService(const SerializationService&) = delete;
  SerializationService& operator=(const SerializationService&) = delete;

  // The blob of `object`: hash word 0, the type id, the body. Built-in types (byte, bool, char, short,
  // int, long, float, double, std::string and vectors of bool, char, short, int, long, float, double and
  // std::string) under their fixed ids; identified (-2) and portable (-1) objects in their forms. A null
  // pointer gives a Data without a buffer.
  template <typename T>
  Data toData(const T* object);

  // A new T read from `data`, owned by the caller; null for null data. ClassCastException when the blob's
  // type id is not T's (nothing is read), IOException for a short blob, UTFDataFormatException for a
  // malformed string, KorvaneSerializationException for malformed portable or identified bodies and for
  // a user type id without a serializer.
  template <typename T>
  std::unique_ptr<T> toObject(const Data& data);
  // Null for a null pointer, else as above.
  template <typename T>
  std::unique_ptr<T> toObject(const Data* data);

  // No payload and type id 0.
  static bool isNullData(const Data& data);
  // Appends the partition-hash word, always 0.
  void writeHash(DataOutput& out) const;
  // The serialization version announced when authenticating: 1.
  int getVersion() const;

  // False when a serializer already holds the type id (it stays).
  bool registerSerializer(const boost::shared_ptr<SerializerBase>& serializer);
  SerializerHolder& getSerializerHolder();
  PortableContext& getPortableContext() { return portableContext_; }

 private:
  SerializationConstants constants_;
  PortableContext portableContext_;
  const config::SerializationConfig& serializationConfig_;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#include "korvane/client/serialization/pimpl/SerializationService-inl.h"

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_SERIALIZATIONSERVICE_H_
