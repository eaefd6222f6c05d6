// ClassDefinitionWriter: the dry run that defines a portable class from the fields it writes.
#include "korvane/client/serialization/pimpl/ClassDefinitionWriter.h"

#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/PortableWriter.h"
#include "korvane/client/serialization/pimpl/PortableContext.h"
#include "korvane/client/serialization/pimpl/PortableVersionHelper.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// Both arguments are kept as pointers without ownership, so the context and the builder must
// outlive this writer.
ClassDefinitionWriter::ClassDefinitionWriter(PortableContext& context, ClassDefinitionBuilder& builder)
    : builder_(&builder), context_(&context) {}

// The value is left unnamed because a definition needs just the field's name and its type, and the
// choice of method supplies the type. Fields reach the builder in the order in which the portable
// writes them.
void ClassDefinitionWriter::writeInt(const char* fieldName, int) { builder_->addIntField(fieldName); }
void ClassDefinitionWriter::writeLong(const char* fieldName, long) { builder_->addLongField(fieldName); }
void ClassDefinitionWriter::writeBoolean(const char* fieldName, bool) {
  builder_->addBooleanField(fieldName);
}
void ClassDefinitionWriter::writeByte(const char* fieldName, korvane::byte) {
  builder_->addByteField(fieldName);
}
void ClassDefinitionWriter::writeChar(const char* fieldName, int) { builder_->addCharField(fieldName); }
void ClassDefinitionWriter::writeDouble(const char* fieldName, double) {
  builder_->addDoubleField(fieldName);
}
void ClassDefinitionWriter::writeFloat(const char* fieldName, float) { builder_->addFloatField(fieldName); }
void ClassDefinitionWriter::writeShort(const char* fieldName, short) { builder_->addShortField(fieldName); }
// The pointer is not looked at, so a null string still adds its field and the definition does not
// depend on what the object holds.
void ClassDefinitionWriter::writeUTF(const char* fieldName, const std::string*) {
  builder_->addUTFField(fieldName);
}

// As with strings, a null or empty array defines the same field as a full one; the element type
// comes from the method called.
void ClassDefinitionWriter::writeByteArray(const char* fieldName, const std::vector<korvane::byte>*) {
  builder_->addByteArrayField(fieldName);
}
void ClassDefinitionWriter::writeCharArray(const char* fieldName, const std::vector<char>*) {
  builder_->addCharArrayField(fieldName);
}
void ClassDefinitionWriter::writeShortArray(const char* fieldName, const std::vector<short>*) {
  builder_->addShortArrayField(fieldName);
}
void ClassDefinitionWriter::writeIntArray(const char* fieldName, const std::vector<int>*) {
  builder_->addIntArrayField(fieldName);
}
void ClassDefinitionWriter::writeLongArray(const char* fieldName, const std::vector<long>*) {
  builder_->addLongArrayField(fieldName);
}
void ClassDefinitionWriter::writeFloatArray(const char* fieldName, const std::vector<float>*) {
  builder_->addFloatArrayField(fieldName);
}
void ClassDefinitionWriter::writeDoubleArray(const char* fieldName, const std::vector<double>*) {
  builder_->addDoubleArrayField(fieldName);
}

// Call this after the portable has written its last field, since the definition is built from what
// the builder has gathered by then.
boost::shared_ptr<ClassDefinition> ClassDefinitionWriter::registerAndGet() {
  return context_->registerClassDefinition(builder_->build());
}

// Runs the nested object's own writePortable against a second writer and builder, so its fields go
// into a separate definition and the outer builder is left untouched.
boost::shared_ptr<ClassDefinition> ClassDefinitionWriter::createNestedClassDef(const Portable& portable) {
  const int version = PortableVersionHelper::getVersion(&portable, context_->getVersion());
  ClassDefinitionBuilder nestedBuilder(portable.getFactoryId(), portable.getClassId(), version);
  // The nested writer shares this writer's context, so the nested class is registered beside the
  // outer one. It points at nestedBuilder, which is declared first and therefore outlives it.
  ClassDefinitionWriter nestedWriter(*context_, nestedBuilder);
  PortableWriter writer(&nestedWriter);
  portable.writePortable(writer);
  return context_->registerClassDefinition(nestedBuilder.build());
}

// Gives a definition with the ids but no fields, and does not register it. Its version is -1, the
// value getClassVersion also returns for an unrecorded class.
boost::shared_ptr<ClassDefinition> ClassDefinitionWriter::idsOnly(const Portable& prototype) {
  return boost::shared_ptr<ClassDefinition>(
      new ClassDefinition(prototype.getFactoryId(), prototype.getClassId(), -1));
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
