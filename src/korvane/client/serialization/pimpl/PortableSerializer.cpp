// PortableSerializer: class version and field table of a portable; the choice of reader.
#include "korvane/client/serialization/pimpl/PortableSerializer.h"

#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/PortableReader.h"
#include "korvane/client/serialization/PortableWriter.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/DataOutput.h"
#include "korvane/client/serialization/pimpl/DefaultPortableWriter.h"
#include "korvane/client/serialization/pimpl/PortableContext.h"
#include "korvane/client/serialization/pimpl/PortableVersionHelper.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

namespace {

// Brackets one portable read, so that positions from the stream cannot nest portables without end.
class NestingGuard {
 public:
  // If entering throws, the destructor does not run, so a refused entry is not matched by a leave.
  explicit NestingGuard(DataInput& in) : in_(in) { in_.enterNestedObject(); }
  ~NestingGuard() { in_.leaveNestedObject(); }

  // A copy would leave the nested object twice for one entry.
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  DataInput& in_;
};

}  // namespace

PortableSerializer::PortableSerializer(PortableContext& context) : context_(&context) {}

void PortableSerializer::write(DataOutput& out, const Portable& object) const {
  boost::shared_ptr<ClassDefinition> definition = context_->lookupOrRegisterClassDefinition(object);
  // The version goes out ahead of the fields because read() takes it back as its first int.
  out.writeInt(definition->getVersion());
  DefaultPortableWriter defaultWriter(*context_, definition, out);
  PortableWriter writer(&defaultWriter);
  object.writePortable(writer);
  writer.end();
}

void PortableSerializer::read(DataInput& in, Portable& object, int factoryId, int classId) const {
  // Declared first, so the nesting level is given back even when readPortable throws.
  NestingGuard guard(in);
  const int version = in.readInt();
  const int portableVersion = findPortableVersion(factoryId, classId, object);
  PortableReader reader = createReader(in, factoryId, classId, version, portableVersion);
  object.readPortable(reader);
  reader.end();
}

PortableReader PortableSerializer::createReader(DataInput& in, int factoryId, int classId, int version,
                                                int portableVersion) const {
  // A negative version in the stream stands for the context's own: -1 with a context version of 3
  // looks up version 3.
  const int effectiveVersion = version < 0 ? context_->getVersion() : version;
  boost::shared_ptr<ClassDefinition> definition =
      context_->lookupClassDefinition(factoryId, classId, effectiveVersion);
  if (!definition) {
    // Reading the definition moves the stream, yet the reader must start where the portable
    // starts. With begin at 40, the position is set back to 40; when the definition is already
    // known, the stream has not moved.
    const int begin = in.position();
    definition = context_->readClassDefinition(in, factoryId, classId, effectiveVersion);
    in.position(begin);
  }
  return PortableReader(*context_, in, definition, portableVersion == effectiveVersion);
}

// The version recorded in the context wins; a negative one means none is recorded, and the object
// is asked instead. A result of 0 is returned but not recorded, so the object is asked again at
// the next read.
int PortableSerializer::findPortableVersion(int factoryId, int classId, const Portable& object) const {
  int version = context_->getClassVersion(factoryId, classId);
  if (version < 0) {
    version = PortableVersionHelper::getVersion(&object, context_->getVersion());
    if (version > 0) {
      context_->setClassVersion(factoryId, classId, version);
    }
  }
  return version;
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
