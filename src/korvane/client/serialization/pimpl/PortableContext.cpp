// PortableContext: class definitions by dry run (writing) and from the stream's field table (reading).
#include "korvane/client/serialization/pimpl/PortableContext.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/ClassDefinitionBuilder.h"
#include "korvane/client/serialization/FieldTypes.h"
#include "korvane/client/serialization/Portable.h"
#include "korvane/client/serialization/PortableWriter.h"
#include "korvane/client/serialization/pimpl/ClassDefinitionWriter.h"
#include "korvane/client/serialization/pimpl/DataInput.h"
#include "korvane/client/serialization/pimpl/PortableVersionHelper.h"
#include "korvane/util/Util.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

namespace {

const char kReadSource[] = "PortableContext::readClassDefinition";

[[noreturn]] void throwMalformed(const char* message) {
  throw exception::KorvaneSerializationException(kReadSource, message);
}

}  // namespace

// What one rebuild of a stream's definition has met: how deep the classes being read nest, every class
// met, and the number of field entries read, which a well-formed stream keeps below its size since every
// entry has a slot of its own. Nesting cannot cycle: every position taken from the stream must lie behind
// the table that holds it, so each nested table starts further on than its parent.
struct PortableContext::ReadState {
  int depth;
  std::set<std::tuple<int, int, int> > met;
  uint64_t fieldsRead;
};

PortableContext::PortableContext(int version, const SerializationConstants& constants)
    : version_(version), serializerHolder_(*this), constants_(&constants) {}

int PortableContext::getClassVersion(int factoryId, int classId) {
  return getClassDefinitionContext(factoryId)->getClassVersion(classId);
}

void PortableContext::setClassVersion(int factoryId, int classId, int version) {
  getClassDefinitionContext(factoryId)->setClassVersion(classId, version);
}

boost::shared_ptr<ClassDefinition> PortableContext::lookupClassDefinition(int factoryId, int classId,
                                                                          int version) {
  return getClassDefinitionContext(factoryId)->lookup(classId, version);
}

boost::shared_ptr<ClassDefinition> PortableContext::lookupOrRegisterClassDefinition(
    const Portable& portable) {
  const int version = PortableVersionHelper::getVersion(&portable, version_);
  boost::shared_ptr<ClassDefinition> definition =
      getClassDefinitionContext(portable.getFactoryId())->lookup(portable.getClassId(), version);
  if (definition) {
    return definition;
  }
  ClassDefinitionBuilder builder(portable.getFactoryId(), portable.getClassId(), version);
  ClassDefinitionWriter definitionWriter(*this, builder);
  PortableWriter writer(&definitionWriter);
  portable.writePortable(writer);
  return definitionWriter.registerAndGet();
}

boost::shared_ptr<ClassDefinition> PortableContext::registerClassDefinition(
    const boost::shared_ptr<ClassDefinition>& definition) {
  return getClassDefinitionContext(definition->getFactoryId())->registerClassDefinition(definition);
}

ClassDefinitionContext* PortableContext::getClassDefinitionContext(int factoryId) {
  boost::shared_ptr<ClassDefinitionContext> context = classDefContextMap_.get(factoryId);
  if (!context) {
    boost::shared_ptr<ClassDefinitionContext> created(new ClassDefinitionContext(this));
    context = classDefContextMap_.putIfAbsent(factoryId, created);
    if (!context) {
      context = created;
    }
  }
  // Contexts are never removed, so the map keeps this one alive as long as the PortableContext.
  return context.get();
}

boost::shared_ptr<ClassDefinition> PortableContext::readClassDefinition(DataInput& in, int factoryId,
                                                                        int classId, int version) {
  ReadState state;
  state.depth = 0;
  state.fieldsRead = 0;
  return readClassDefinition(in, factoryId, classId, version, state);
}

boost::shared_ptr<ClassDefinition> PortableContext::readClassDefinition(DataInput& in, int factoryId,
                                                                        int classId, int version,
                                                                        ReadState& state) {
  ++state.depth;
  state.met.insert(std::make_tuple(factoryId, classId, version));

  bool shouldRegister = true;
  ClassDefinitionBuilder builder(factoryId, classId, version);
  in.readInt();  // end position
  const int fieldCount = in.readInt();
  char message[120];
  if (fieldCount < 0 || static_cast<uint64_t>(fieldCount) * 4 + 4 > in.available() ||
      state.fieldsRead + static_cast<uint64_t>(fieldCount) > in.size()) {
    util::snprintf(message, sizeof(message), "Invalid field count in stream: %d", fieldCount);
    throwMalformed(message);
  }
  state.fieldsRead += static_cast<uint64_t>(fieldCount);
  const int offset = in.position();
  const int64_t entriesStart = static_cast<int64_t>(offset) + 4 * static_cast<int64_t>(fieldCount) + 4;
  for (int i = 0; i < fieldCount; ++i) {
    in.position(offset + 4 * i);
    const int entryPosition = in.readInt();
    if (entryPosition < entriesStart || static_cast<size_t>(entryPosition) >= in.size()) {
      util::snprintf(message, sizeof(message), "Invalid position %d of field %d in stream", entryPosition, i);
      throwMalformed(message);
    }
    in.position(entryPosition);
    const short nameLength = in.readShort();
    if (nameLength < 0) {
      util::snprintf(message, sizeof(message), "Invalid field name length in stream: %d", nameLength);
      throwMalformed(message);
    }
    std::vector<korvane::byte> nameBytes;
    in.checkAvailable(static_cast<uint64_t>(nameLength));
    nameBytes.resize(static_cast<size_t>(nameLength));
    in.readFully(nameBytes);
    // A zero byte ends the name.
    const std::string name(nameBytes.begin(), std::find(nameBytes.begin(), nameBytes.end(), 0));
    const FieldType type(in.readByte());

    int nestedFactoryId = 0;
    int nestedClassId = 0;
    if (type == FieldTypes::TYPE_PORTABLE) {
      if (in.readBoolean()) {
        shouldRegister = false;
      }
      nestedFactoryId = in.readInt();
      nestedClassId = in.readInt();
      if (shouldRegister) {
        const int nestedVersion = in.readInt();
        readNestedClassDefinition(in, nestedFactoryId, nestedClassId, nestedVersion, state);
      }
    } else if (type == FieldTypes::TYPE_PORTABLE_ARRAY) {
      const int count = in.readInt();
      if (count < -1) {
        util::snprintf(message, sizeof(message), "Invalid portable array length in stream: %d", count);
        throwMalformed(message);
      }
      // The ids follow the length also for an empty array; the readers compare them with this field.
      nestedFactoryId = in.readInt();
      nestedClassId = in.readInt();
      if (count > 0) {
        const int slotsPosition = in.position();
        if (static_cast<uint64_t>(count) * 4 > in.available()) {
          util::snprintf(message, sizeof(message), "Invalid portable array length in stream: %d", count);
          throwMalformed(message);
        }
        const int elementPosition = in.readInt();
        if (elementPosition < static_cast<int64_t>(slotsPosition) + 4 * static_cast<int64_t>(count) ||
            static_cast<size_t>(elementPosition) >= in.size()) {
          util::snprintf(message, sizeof(message), "Invalid position %d of portable array element in stream",
                         elementPosition);
          throwMalformed(message);
        }
        in.position(elementPosition);
        const int nestedVersion = in.readInt();
        readNestedClassDefinition(in, nestedFactoryId, nestedClassId, nestedVersion, state);
      } else {
        shouldRegister = false;
      }
    }
    builder.addField(FieldDefinition(i, name, type, nestedFactoryId, nestedClassId));
  }
  --state.depth;

  boost::shared_ptr<ClassDefinition> definition = builder.build();
  if (shouldRegister) {
    definition = registerClassDefinition(definition);
  }
  return definition;
}

void PortableContext::readNestedClassDefinition(DataInput& in, int factoryId, int classId, int version,
                                                ReadState& state) {
  // A class already met in this stream (being read further up, or done) is not read again: a class may
  // nest itself, and a nested table shared by several fields would otherwise be read once per path.
  if (state.met.count(std::make_tuple(factoryId, classId, version)) > 0) {
    return;
  }
  if (state.depth >= kMaxClassDefinitionDepth) {
    char message[120];
    util::snprintf(message, sizeof(message), "Nested class definitions in stream are deeper than %d levels",
                   kMaxClassDefinitionDepth);
    throwMalformed(message);
  }
  readClassDefinition(in, factoryId, classId, version, state);
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
