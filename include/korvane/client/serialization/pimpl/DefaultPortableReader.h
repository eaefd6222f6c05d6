// DefaultPortableReader: the reader of a stream whose class version is the local one.
#ifndef KORVANE_CLIENT_SERIALIZATION_PIMPL_DEFAULTPORTABLEREADER_H_
#define KORVANE_CLIENT_SERIALIZATION_PIMPL_DEFAULTPORTABLEREADER_H_

#include "korvane/client/serialization/pimpl/PortableReaderBase.h"

namespace korvane {
namespace client {
namespace serialization {
namespace pimpl {

// Every read names a field the stream has, with exactly the stream's type; the base reads as is.
class DefaultPortableReader : public PortableReaderBase {
 public:
  DefaultPortableReader(PortableContext& context, DataInput& input,
                        const boost::shared_ptr<ClassDefinition>& cd);
  ~DefaultPortableReader() override;
};

}  // namespace pimpl
}  // namespace serialization
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_SERIALIZATION_PIMPL_DEFAULTPORTABLEREADER_H_
