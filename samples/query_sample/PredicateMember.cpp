// PredicateMember: persons stored under "1" to "6", queried by name and age.
#include "PredicateMember.h"

#include <iostream>

#include "korvane/client/ISet.h"
#include "korvane/client/KorvaneClient.h"
#include "korvane/client/query/SqlPredicate.h"
#include "korvane/util/Util.h"

namespace {

// Fills a map with six persons and asks it four questions, each a formatted SQL text wrapped in a
// predicate and passed to the map's values call. Two queries go through a local helper that fills
// in a name, and two through the public method that fills in a name and an age. The answers are
// printed one person to a line.
void printPersons(const std::vector<Person>& persons) {
  for (const Person& person : persons) std::cout << person << std::endl;
}

// The format must hold exactly one %s, because the name is the only argument passed for it.
std::vector<Person> valuesMatching(korvane::client::IMap<std::string, Person>& map, const char* format,
                                   const char* name) {
  char sql[200];
  korvane::util::snprintf(sql, sizeof(sql), format, name);
  return map.values(korvane::client::query::SqlPredicate(sql));
}

}  // namespace

void PredicateMember::run() {
  using namespace korvane::client;
  ClientConfig config;
  KorvaneClient client(config);

  IMap<std::string, Person> personMap = client.getMap<std::string, Person>("personMap");
  // The keys are fixed, so a repeated run replaces these six entries and does not add more.
  personMap.put("1", Person("Peter", true, 36));
  personMap.put("2", Person("Roze", true, 50));
  personMap.put("3", Person("Marry", false, 20));
  personMap.put("4", Person("Mike", true, 35));
  personMap.put("5", Person("Rob", true, 60));
  personMap.put("6", Person("Duvi", false, 43));

  // Peter of age 37 lives in the set only, so the last query below finds nobody.
  ISet<Person> set = client.getSet<Person>("foo");
  set.add(Person("Peter", true, 37));
  std::vector<Person> setItems = set.toArray();

  std::cout << "Get with name Peter" << std::endl;
  printPersons(valuesMatching(personMap, "name == %s", "Peter"));

  std::cout << "Get not with name Peter" << std::endl;
  // With just the six entries above in the map, this prints the five persons other than Peter.
  printPersons(valuesMatching(personMap, "name != %s", "Peter"));

  std::cout << "Find name Peter and age 36" << std::endl;
  printPersons(getWithNameAndAge("Peter", 36, personMap));

  std::cout << "Find name Peter and age 37" << std::endl;
  printPersons(getWithNameAndAge("Peter", 37, personMap));
}

std::vector<Person> PredicateMember::getWithNameAndAge(const char* name, int age,
                                                       korvane::client::IMap<std::string, Person>& map) {
  char sql[300];
  // For "Peter" and 36 the text becomes: name == Peter AND age == 36. Both conditions must hold
  // for the same entry.
  korvane::util::snprintf(sql, sizeof(sql), "name == %s AND age == %d", name, age);
  return map.values(korvane::client::query::SqlPredicate(sql));
}
