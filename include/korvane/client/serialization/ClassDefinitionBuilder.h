// ClassDefinitionBuilder: assembles a ClassDefinition field by field.
#ifndef KORVANE_CLIENT_SERIALIZATION_CLASSDEFINITIONBUILDER_H_
#define KORVANE_CLIENT_SERIALIZATION_CLASSDEFINITIONBUILDER_H_

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/ClassDefinition.h"
#include "korvane/client/serialization/FieldDefinition.h"

namespace korvane {
namespace client {
namespace serialization {

// A plain value for one dry run or one stream read, on one thread. Fields take indices 0, 1, 2 ... in the
// order of adding; names are not checked (of two fields of one name the definition's map finds the later).
// Every adding operation returns the builder. After build(), adding throws KorvaneSerializationException
// ("ClassDefinitionBuilder::check"); a refused add changes nothing.
class ClassDefinitionBuilder {
 public:
  // Version -1.
  ClassDefinitionBuilder(int factoryId, int classId);
  ClassDefinitionBuilder(int factoryId, int classId, int version);

  ClassDefinitionBuilder& addIntField(const std::string& fieldName);
  ClassDefinitionBuilder& addLongField(const std::string& fieldName);
  ClassDefinitionBuilder& addUTFField(const std::string& fieldName);
  ClassDefinitionBuilder& addBooleanField(const std::string& fieldName);
  ClassDefinitionBuilder& addByteField(const std::string& fieldName);
  ClassDefinitionBuilder& addCharField(const std::string& fieldName);
  ClassDefinitionBuilder& addDoubleField(const std::string& fieldName);
  ClassDefinitionBuilder& addFloatField(const std::string& fieldName);
  ClassDefinitionBuilder& addShortField(const std::string& fieldName);
  ClassDefinitionBuilder& addByteArrayField(const std::string& fieldName);
  ClassDefinitionBuilder& addCharArrayField(const std::string& fieldName);
  ClassDefinitionBuilder& addIntArrayField(const std::string& fieldName);
  ClassDefinitionBuilder& addLongArrayField(const std::string& fieldName);
  ClassDefinitionBuilder& addDoubleArrayField(const std::string& fieldName);
  ClassDefinitionBuilder& addFloatArrayField(const std::string& fieldName);
  ClassDefinitionBuilder& addShortArrayField(const std::string& fieldName);
  // A nested portable (or array of them) of the class of `definition`, whose class id must not be 0
  // (IllegalArgumentException, "ClassDefinitionBuilder::addPortableField"); only its ids are used.
  ClassDefinitionBuilder& addPortableField(const std::string& fieldName,
                                           const boost::shared_ptr<ClassDefinition>& definition);
  ClassDefinitionBuilder& addPortableArrayField(const std::string& fieldName,
                                                const boost::shared_ptr<ClassDefinition>& definition);
  // A ready-made field; its index must be the next one (IllegalArgumentException,
  // "ClassDefinitionBuilder::addField").
  ClassDefinitionBuilder& addField(const FieldDefinition& fieldDefinition);

  // A new definition holding the fields added so far; marks the builder done (a second call still makes
  // a new definition).
  boost::shared_ptr<ClassDefinition> build();

  int getFactoryId() const { return factoryId_; }
  int getClassId() const { return classId_; }
  int getVersion() const { return version_; }

 private:
  ClassDefinitionBuilder& addField(const std::string& fieldName, const FieldType& type);
  ClassDefinitionBuilder& addNestedField(const std::string& fieldName, const FieldType& type,
                                         const boost::shared_ptr<ClassDefinition>& definition);
  void check() const;

  int factoryId_;
  int classId_;
  int version_;
  int index_;
  bool done_;
  std::vector<FieldDefinition> fieldDefinitions_;
};

}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_CLASSDEFINITIONBUILDER_H_
