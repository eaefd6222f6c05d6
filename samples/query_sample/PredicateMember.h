// PredicateMember: the query sample's first run, SQL queries over a map of persons.
#ifndef KORVANE_SAMPLES_QUERY_SAMPLE_PREDICATEMEMBER_H_
#define KORVANE_SAMPLES_QUERY_SAMPLE_PREDICATEMEMBER_H_

#include <string>
#include <vector>

#include "Person.h"
#include "korvane/client/IMap.h"

class PredicateMember {
 public:
  // Stores six persons in "personMap" and prints the answers of four SQL queries, with a client of its own.
  void run();

  // The values of `map` whose name and age are the given ones (an SQL predicate), in the member's order.
  std::vector<Person> getWithNameAndAge(const char* name, int age,
                                        korvane::client::IMap<std::string, Person>& map);
};

#endif  // KORVANE_SAMPLES_QUERY_SAMPLE_PREDICATEMEMBER_H_
