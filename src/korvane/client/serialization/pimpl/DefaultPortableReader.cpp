// DefaultPortableReader: the base reader as it is, for streams of the local class version.
#include "korvane/client/serialization/pimpl/DefaultPortableReader.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

DefaultPortableReader::DefaultPortableReader(PortableContext& context, DataInput& input,
                                             const boost::shared_ptr<ClassDefinition>& cd)
    : PortableReaderBase(context, input, cd) {}

DefaultPortableReader::~DefaultPortableReader() {}

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane
