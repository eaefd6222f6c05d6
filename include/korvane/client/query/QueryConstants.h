// QueryConstants: the names of the special attributes a predicate may test.
#ifndef KORVANE_CLIENT_QUERY_QUERYCONSTANTS_H_
#define KORVANE_CLIENT_QUERY_QUERYCONSTANTS_H_

namespace korvane {
namespace client {
namespace query {

class QueryConstants {
 public:
  // "__key": the entry's key.
  static const char* getKeyAttributeName();
  // "this": the entry's value.
  static const char* getValueAttributeName();
};

}  // namespace query
}  // namespace client
}  // namespace korvane

#endif  // KORVANE_CLIENT_QUERY_QUERYCONSTANTS_H_
