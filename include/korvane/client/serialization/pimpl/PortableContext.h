// PortableContext: the client's registry of portable class definitions and class versions.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLECONTEXT_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLECONTEXT_H_

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/ClassDefinition.h"
#include "korvane/client/serialization/pimpl/ClassDefinitionContext.h"
#include "korvane/client/serialization/pimpl/SerializerHolder.h"
#include "korvane/util/SynchronizedMap.h"

namespace korvane {
namespace client {
namespace serialization {

class Portable;

namespace pimpl {

class DataInput;
class SerializationConstants;

// Owned by the serialization service and handed to every object data input and output. Any thread may
// serialize and deserialize at once: every shared map is a SynchronizedMap whose mutex covers one step,
// and no two of them are held together. Registered definitions are never changed again.
class PortableContext {
 public:
  // Rebuilding a class definition from a stream recurses into nested classes; it stops with
  // KorvaneSerializationException beyond this many levels.
  static constexpr int kMaxClassDefinitionDepth = 32;

  // `constants` outlives the context.
  PortableContext(int version, const SerializationConstants& constants);

  PortableContext(const PortableContext&) = delete;
  PortableContext& operator=(const PortableContext&) = delete;

  // The configured portable version: the class version of plain portables.
  int getVersion() const { return version_; }
  SerializerHolder& getSerializerHolder() { return serializerHolder_; }
  const SerializationConstants& getConstants() const { return *constants_; }

  // The class version recorded for the class; -1 when none.
  int getClassVersion(int factoryId, int classId);
  // Records the class version; IllegalArgumentException when another one is recorded.
  void setClassVersion(int factoryId, int classId, int version);

  // The registered definition; empty when none.
  boost::shared_ptr<ClassDefinition> lookupClassDefinition(int factoryId, int classId, int version);
  // The writing side: the registered definition of the object's class and version, made by a dry run of
  // its writePortable and registered when there is none. Never empty.
  boost::shared_ptr<ClassDefinition> lookupOrRegisterClassDefinition(const Portable& portable);
  // Registers with the context of the definition's factory id; returns `definition`.
  boost::shared_ptr<ClassDefinition> registerClassDefinition(
      const boost::shared_ptr<ClassDefinition>& definition);

  // The reading side: rebuilds the definition from the field table of a stream, `in` positioned just after
  // the class version, and registers it (and nested ones) unless the stream holds an absent nested
  // portable or an empty portable array. Leaves `in` where the last field entry read ended. Never empty.
  // Malformed tables (negative or lying counts, negative name lengths, positions outside the part of the
  // stream behind their table, which also rules out cycles, and nested classes deeper than
  // kMaxClassDefinitionDepth) throw KorvaneSerializationException; short streams the data input's
  // IOException.
  boost::shared_ptr<ClassDefinition> readClassDefinition(DataInput& in, int factoryId, int classId,
                                                         int version);

  // The context of `factoryId`, created on first use; valid as long as this PortableContext.
  ClassDefinitionContext* getClassDefinitionContext(int factoryId);

 private:
  struct ReadState;

  boost::shared_ptr<ClassDefinition> readClassDefinition(DataInput& in, int factoryId, int classId,
                                                         int version, ReadState& state);
  void readNestedClassDefinition(DataInput& in, int factoryId, int classId, int version, ReadState& state);

  const int version_;
  util::SynchronizedMap<int, ClassDefinitionContext> classDefContextMap_;
  SerializerHolder serializerHolder_;
  const SerializationConstants* constants_;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_PORTABLECONTEXT_H_
