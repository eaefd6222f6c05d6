// ClassDefinitionContext: one factory's class definitions by class id and version, and its class versions.
#include "korvane/client/serialization/pimpl/ClassDefinitionContext.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/pimpl/PortableContext.h"
#include "korvane/util/IOUtil.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// The owner is kept as a plain pointer and is not owned here. registerClassDefinition reads its
// version, so it must outlive this context.
ClassDefinitionContext::ClassDefinitionContext(PortableContext* owner) : owner_(owner) {}

// A class id with no recorded version gives -1 and raises no error.
int ClassDefinitionContext::getClassVersion(int classId) {
  boost::shared_ptr<int> version = currentClassVersions_.get(classId);
  return version ? *version : -1;
}

void ClassDefinitionContext::setClassVersion(int classId, int version) {
  // putIfAbsent hands back the version already held, if there is one, so the first recording
  // stands. With class 3 at version 1, recording 1 again passes and recording 2 throws.
  boost::shared_ptr<int> recorded =
      currentClassVersions_.putIfAbsent(classId, boost::shared_ptr<int>(new int(version)));
  if (recorded && *recorded != version) {
    throw exception::IllegalArgumentException(
        "ClassDefinitionContext::setClassVersion",
        "Class-id: " + util::IOUtil::to_string(classId) + " is already registered!");
  }
}

boost::shared_ptr<ClassDefinition> ClassDefinitionContext::lookup(int classId, int version) {
  return versionedDefinitions_.get(combineToLong(classId, version));
}

boost::shared_ptr<ClassDefinition> ClassDefinitionContext::registerClassDefinition(
    const boost::shared_ptr<ClassDefinition>& definition) {
  // The version must be settled before the key is built, because it forms the low half of that key
  // and lookup searches by the same pair.
  definition->setVersionIfNotSet(owner_->getVersion());
  const int64_t key = combineToLong(definition->getClassId(), definition->getVersion());
  // Two threads defining one class race harmlessly: the later stores an equal definition.
  if (versionedDefinitions_.putIfAbsent(key, definition)) {
    versionedDefinitions_.put(key, definition);
  }
  return definition;
}

int64_t ClassDefinitionContext::combineToLong(int x, int y) {
  // Going through uint32_t avoids shifting a negative number and keeps the halves apart: class 5
  // with version 2 gives 0x0000000500000002.
  const uint64_t high = static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32;
  const uint64_t low = static_cast<uint64_t>(static_cast<uint32_t>(y) & 0x0FFFFFFFu);
  return static_cast<int64_t>(high | low);
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
