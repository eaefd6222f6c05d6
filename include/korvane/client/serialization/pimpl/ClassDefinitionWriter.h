// ClassDefinitionWriter: the dry-run writer that turns the fields a portable writes into a class definition.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_CLASSDEFINITIONWRITER_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_CLASSDEFINITIONWRITER_H_

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/ClassDefinition.h"
#include "korvane/client/serialization/ClassDefinitionBuilder.h"
#include "korvane/client/serialization/ObjectDataOutput.h"
#include "korvane/util/Byte.h"

namespace korvane {
namespace client {
namespace serialization {

class Portable;

namespace pimpl {

class PortableContext;

// Writes nothing: each typed write adds one builder field of its type, in write order; raw data goes to a
// discarding writer. A short-lived value for one dry run on one thread; the context and the builder
// outlive it. Fails only as the builder does.
class ClassDefinitionWriter {
 public:
  ClassDefinitionWriter(PortableContext& context, ClassDefinitionBuilder& builder);

  ClassDefinitionWriter(const ClassDefinitionWriter&) = delete;
  ClassDefinitionWriter& operator=(const ClassDefinitionWriter&) = delete;

  void writeInt(const char* fieldName, int value);
  void writeLong(const char* fieldName, long value);
  void writeBoolean(const char* fieldName, bool value);
  void writeByte(const char* fieldName, korvane::byte value);
  void writeChar(const char* fieldName, int value);
  void writeDouble(const char* fieldName, double value);
  void writeFloat(const char* fieldName, float value);
  void writeShort(const char* fieldName, short value);
  void writeUTF(const char* fieldName, const std::string* value);
  void writeByteArray(const char* fieldName, const std::vector<korvane::byte>* values);
  void writeCharArray(const char* fieldName, const std::vector<char>* values);
  void writeShortArray(const char* fieldName, const std::vector<short>* values);
  void writeIntArray(const char* fieldName, const std::vector<int>* values);
  void writeLongArray(const char* fieldName, const std::vector<long>* values);
  void writeFloatArray(const char* fieldName, const std::vector<float>* values);
  void writeDoubleArray(const char* fieldName, const std::vector<double>* values);

  // A present nested object defines (and registers) its class by a dry run of its own. For an absent
  // object or an empty array only the ids are needed; they are taken from a default-constructed T, whose
  // class is not dry-run (a class may nest itself).
  template <typename T>
  void writePortable(const char* fieldName, const T* portable);
  template <typename T>
  void writePortableArray(const char* fieldName, const std::vector<T>& portables);

  void end() {}
  // The discarding writer.
  ObjectDataOutput& getRawDataOutput() { return emptyDataOutput_; }

  // The builder's definition, registered with the context; returns what the registration returns.
  boost::shared_ptr<ClassDefinition> registerAndGet();
  // Defines the class of a nested object by a dry run of its writePortable and registers it.
  boost::shared_ptr<ClassDefinition> createNestedClassDef(const Portable& portable);

 private:
  // A definition carrying only the class's ids, for fields whose nested class is not dry-run.
  static boost::shared_ptr<ClassDefinition> idsOnly(const Portable& prototype);

  ObjectDataOutput emptyDataOutput_;
  ClassDefinitionBuilder* builder_;
  PortableContext* context_;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#include "korvane/client/serialization/pimpl/ClassDefinitionWriter-inl.h"

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_CLASSDEFINITIONWRITER_H_
