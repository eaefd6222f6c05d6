// DataSerializer: the identified flag and ids around an object's own fields.
#include "korvane/client/serialization/pimpl/DataSerializer.h"

#include "korvane/client/exception/ProtocolExceptions.h"
#include "korvane/client/serialization/IdentifiedDataSerializable.h"
#include "korvane/client/serialization/ObjectDataInput.h"
#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

void DataSerializer::write(ObjectDataOutput& out, const IdentifiedDataSerializable& object) const {
  out.writeBoolean(true);
  out.writeInt(object.getFactoryId());
  out.writeInt(object.getClassId());
  object.writeData(out);
}

void DataSerializer::read(ObjectDataInput& in, IdentifiedDataSerializable& object) const {
  if (!in.readBoolean()) {
    throw exception::KorvaneSerializationException("void DataSerializer::read",
                                                   " DataSerializable is not identified");
  }
  // The ids name the class on the wire; the caller has already made the object, so they choose nothing.
  in.readInt();
  in.readInt();
  object.readData(in);
}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
