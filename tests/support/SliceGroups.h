// The order in which the slices of a schema load under enforced foreign keys: every slice of a
// group of tables before the next group's, the tables of a cycle in one group.
#pragma once

#include <string>
#include <vector>

#include "platform/UnicodeString.h"
#include "schema/SchemaFile.h"
#include "schema/SchemaKeys.h"

namespace quarnel::testing {

// The groups of the schema file's tables as --tables takes them ("a,b"), parents first.
inline std::vector<std::string> SliceGroups(const std::string& SchemaFile) {
  const TSchema Schema = LoadSchemaFile(Utf8ToUtf16(SchemaFile));
  const TSchemaPlan Plan = PlanSchema(Schema);
  // A table joins the group before it when a link within a cycle ties it to a table there.
  std::vector<std::vector<size_t>> Groups;
  for (const size_t T : Plan.Order) {
    bool Tied = false;
    if (!Groups.empty())
      for (const TSchemaRef& R : Plan.Refs)
        for (const size_t G : Groups.back())
          if (R.InCycle && ((R.Table == T && R.Parent == G) || (R.Table == G && R.Parent == T))) Tied = true;
    if (!Tied) Groups.emplace_back();
    Groups.back().push_back(T);
  }
  std::vector<std::string> Names;
  for (const auto& G : Groups) {
    std::string N;
    for (const size_t T : G) N += (N.empty() ? "" : ",") + Utf16ToUtf8(Schema.Tables[T].Name);
    Names.push_back(N);
  }
  return Names;
}

// The arguments of each run that loads the schema in Count slices, parents' slices first.
inline std::vector<std::vector<std::string>> SlicedLoadArgs(const std::string& SchemaFile, int Count) {
  std::vector<std::vector<std::string>> Runs;
  for (const std::string& Group : SliceGroups(SchemaFile))
    for (int K = 1; K <= Count; ++K)
      Runs.push_back({"--tables", Group, "--shard", std::to_string(K) + "/" + std::to_string(Count)});
  return Runs;
}

}  // namespace quarnel::testing
