// IterationType: what a paged query returns, and the names the members know the kinds by.
#ifndef KORVANE_CLIENT_QUERY_ITERATIONTYPE_H_
#define KORVANE_CLIENT_QUERY_ITERATIONTYPE_H_

namespace korvane {
namespace client {
namespace query {

enum class IterationType { KEY = 0, VALUE = 1, ENTRY = 2 };

// "KEY", "VALUE", "ENTRY", indexed by IterationType. Constant-initialized, so it can be read at any time,
// also from other static initializers.
extern const char* const IterationNames[3];

// IterationNames[type]; "VALUE" for a value outside the enumeration.
const char* getIterationName(IterationType type);

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_ITERATIONTYPE_H_
