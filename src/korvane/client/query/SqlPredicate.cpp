// SqlPredicate: its identified form (class 0).
#include "korvane/client/query/SqlPredicate.h"

#include "korvane/client/serialization/ObjectDataOutput.h"

namespace korvane {
namespace client {
namespace query {

// Holds a copy of an SQL string and writes it unparsed as the whole body under class id 0.
SqlPredicate::SqlPredicate(const std::string& sql) : sql_(sql) {}

int SqlPredicate::getFactoryId() const { return kPredicateFactoryId; }

int SqlPredicate::getClassId() const { return 0; }

void SqlPredicate::writeData(serialization::ObjectDataOutput& out) const { out.writeUTF(&sql_); }

// Throws through refuseReadData before sql_ or the input is touched.
void SqlPredicate::readData(serialization::ObjectDataInput&) { refuseReadData("SqlPredicate::readData"); }

}  // namespace query
}  // namespace client
}  // namespace korvane
