// ClassDefinitionContext: the class definitions and class versions of one factory id.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_CLASSDEFINITIONCONTEXT_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_CLASSDEFINITIONCONTEXT_H_

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "korvane/client/serialization/ClassDefinition.h"
#include "korvane/util/SynchronizedMap.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

class PortableContext;

// Any thread may use it; each map operation is atomic on its own and compound steps are arranged to be
// harmless when they race (see registerClassDefinition).
class ClassDefinitionContext {
 public:
  // `owner` outlives this context.
  explicit ClassDefinitionContext(PortableContext* owner);

  ClassDefinitionContext(const ClassDefinitionContext&) = delete;
  ClassDefinitionContext& operator=(const ClassDefinitionContext&) = delete;

  // The version recorded for `classId`; -1 when none.
  int getClassVersion(int classId);
  // Records `version` when the class has none; otherwise keeps the recorded one and throws
  // IllegalArgumentException ("ClassDefinitionContext::setClassVersion") unless it equals `version`.
  void setClassVersion(int classId, int version);
  // The definition registered for the class in that version; empty when none.
  boost::shared_ptr<ClassDefinition> lookup(int classId, int version);
  // Gives `definition` the owner's portable version when it has none, stores it under its class id and
  // version (replacing an earlier one) and returns it.
  boost::shared_ptr<ClassDefinition> registerClassDefinition(
      const boost::shared_ptr<ClassDefinition>& definition);

  // (x << 32) | (y & 0x0FFFFFFF): versions that differ only in bits 28-31 share a key.
  static int64_t combineToLong(int x, int y);

 private:
  util::SynchronizedMap<int64_t, ClassDefinition> versionedDefinitions_;
  util::SynchronizedMap<int, int> currentClassVersions_;
  PortableContext* owner_;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_CLASSDEFINITIONCONTEXT_H_
