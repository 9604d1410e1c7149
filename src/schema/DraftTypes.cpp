// The types of a column by each engine's rules.
#include <cstdint>
#include <string>
#include <vector>

#include "schema/DraftValues.h"

namespace quarnel {

namespace {

// A case-sensitive substring test, so it relies on ColumnTypeOf having put the type in lower case.
bool Has(const std::string& S, const char* W) { return S.find(W) != std::string::npos; }

// The leading whole numbers in the first brackets: "decimal(8,2)" gives {8, 2}, and a type without
// brackets gives none.
std::vector<int64_t> TypeArgs(const std::string& S) {
  std::vector<int64_t> Args;
  const size_t Paren = S.find('(');
  if (Paren == std::string::npos) return Args;
  size_t I = Paren + 1;
  while (I < S.size()) {
    size_t End = 0;
    try {
      Args.push_back(std::stoll(S.substr(I), &End));
    } catch (...) {
      // std::stoll throws on text that is no number or is out of range. What was read before it
      // stays, so a list of quoted labels gives no arguments instead of an error.
      break;
    }
    I += End;
    while (I < S.size() && (S[I] == ',' || S[I] == ' ')) ++I;
    if (I < S.size() && S[I] == ')') break;
  }
  return Args;
}

// Narrows Min and Max by the name. The small sizes are tested before Wide, so they win over it,
// and a name that fits no branch, such as "int4", leaves the limits T came with.
void SetIntegerRange(TColumnType& T, const std::string& Name, bool Wide) {
  T.Kind = TValueKind::vkInteger;
  if (Has(Name, "tiny")) {
    T.Min = -128, T.Max = 127;
  } else if (Has(Name, "small") || Name == "int2") {
    T.Min = -32768, T.Max = 32767;
  } else if (Wide || Has(Name, "big") || Name == "int8") {
    T.Min = INT64_MIN, T.Max = INT64_MAX;
  }
}

// PostgreSQL's types by the names format_type gives them.
void PostgresType(TColumnType& T, const std::string& S, const std::vector<int64_t>& Args) {
  // Cutting at the bracket also drops what follows it: "timestamp(3) with time zone" leaves
  // "timestamp". Spaces before the bracket are trimmed below, or the exact comparisons would miss.
  std::string Base = S.substr(0, S.find('('));
  // A quoted name is left whole, since its dot may be part of the name.
  if (const size_t Dot = Base.rfind('.'); Dot != std::string::npos && Base.find('"') == std::string::npos)
    Base = Base.substr(Dot + 1);  // an extension's type, schema-qualified
  while (!Base.empty() && Base.back() == ' ') Base.pop_back();
  // Read from the whole text because Base may have lost its ending. "without time zone" does not
  // match, as "with" is followed there by "out".
  const bool Zone = Has(S, "with time zone");
  if (Base == "smallint" || Base == "int2" || Base == "smallserial") {
    SetIntegerRange(T, "small", false);
  } else if (Base == "integer" || Base == "int" || Base == "int4" || Base == "serial" || Base == "oid") {
    SetIntegerRange(T, Base, false);
  } else if (Base == "bigint" || Base == "int8" || Base == "bigserial") {
    SetIntegerRange(T, "big", true);
  } else if (Base == "numeric" || Base == "decimal") {
    T.Kind = TValueKind::vkDecimal;
    // -1 stands for a number the declaration does not give. numeric(8,2) gives 8 and 2, numeric(8)
    // gives scale 0, and a bare numeric gives -1 for both.
    T.Precision = Args.size() > 0 ? static_cast<int>(Args[0]) : -1;
    T.Scale = Args.size() > 1 ? static_cast<int>(Args[1]) : (Args.size() == 1 ? 0 : -1);
  } else if (Base == "real" || Base == "float4" || Base == "double precision" || Base == "float8" || Base == "float") {
    T.Kind = TValueKind::vkReal;
  } else if (Base == "money") {
    T.Kind = TValueKind::vkMoney;
  } else if (Base == "character varying" || Base == "varchar" || Base == "text" || Base == "citext") {
    // The text branches set only the length and rely on the Kind that T starts with.
    T.Length = Args.empty() ? -1 : Args[0];
  } else if (Base == "character" || Base == "char" || Base == "bpchar" || Base == "\"char\"") {
    // A bare character means character(1), unlike a bare varchar, which has no limit and gets -1
    // above.
    T.Length = Args.empty() ? 1 : Args[0];
  } else if (Base == "name") {
    // PostgreSQL's name type holds 63 bytes in a standard build.
    T.Length = 63;
  } else if (Base == "date") {
    T.Kind = TValueKind::vkDate;
  } else if (Base == "time" || Base == "timetz" || Base == "time without time zone" || Base == "time with time zone") {
    T.Kind = TValueKind::vkTime;
    T.Zone = Zone || Base == "timetz";
  } else if (Base.rfind("timestamp", 0) == 0) {
    // Matched by its beginning, which takes "timestamptz" and the spelled-out zone forms in one
    // branch.
    T.Kind = TValueKind::vkDateTime;
    T.Zone = Zone || Base == "timestamptz";
  } else if (Base.rfind("interval", 0) == 0) {
    T.Kind = TValueKind::vkInterval;
  } else if (Base == "boolean" || Base == "bool") {
    T.Kind = TValueKind::vkBool;
  } else if (Base == "uuid") {
    T.Kind = TValueKind::vkUuid;
  } else if (Base == "json" || Base == "jsonb") {
    T.Kind = TValueKind::vkJson;
  } else if (Base == "xml") {
    T.Kind = TValueKind::vkXml;
  } else if (Base == "inet") {
    T.Kind = TValueKind::vkInet;
  } else if (Base == "cidr") {
    T.Kind = TValueKind::vkCidr;
  } else if (Base == "macaddr") {
    T.Kind = TValueKind::vkMacAddr;
  } else if (Base == "macaddr8") {
    T.Kind = TValueKind::vkMacAddr8;
  } else if (Base == "bytea") {
    T.Kind = TValueKind::vkBytes;
  } else if (Base == "bit") {
    T.Kind = TValueKind::vkBits;
    // A bare bit is bit(1), while a bare bit varying has no limit.
    T.Length = Args.empty() ? 1 : Args[0];
  } else if (Base == "bit varying" || Base == "varbit") {
    T.Kind = TValueKind::vkBits;
    T.Varying = true;
    T.Length = Args.empty() ? -1 : Args[0];
  } else if (Base == "tsvector") {
    T.Kind = TValueKind::vkTsVector;
  } else {
    // A user's enum type normally ends here too; its labels make ColumnTypeOf turn it into text
    // afterwards.
    T.Kind = TValueKind::vkUnknown;
  }
}

// MariaDB's and MySQL's types by the names information_schema's COLUMN_TYPE gives them:
// "int(10) unsigned", "tinyint(1)", "varchar(40)", "decimal(8,2)", "year(4)", "point".
void MySQLType(TColumnType& T, const std::string& S, const std::vector<int64_t>& Args) {
  // Cutting at a space as well makes "int unsigned" into "int" and "double precision" into
  // "double"; the sign is therefore looked up in S.
  std::string Base = S.substr(0, S.find_first_of("( "));
  const bool Unsigned = Has(S, "unsigned");
  struct TInt {
    const char* Name;
    int64_t Min, Max, UnsignedMax;
  };
  // UnsignedMax is a signed 64-bit number, so an unsigned bigint stops at INT64_MAX, half of what
  // the column could hold.
  static constexpr TInt Ints[] = {{"tinyint", -128, 127, 255},
                                  {"smallint", -32768, 32767, 65535},
                                  {"mediumint", -8388608, 8388607, 16777215},
                                  {"int", INT32_MIN, INT32_MAX, 4294967295},
                                  {"integer", INT32_MIN, INT32_MAX, 4294967295},
                                  {"bigint", INT64_MIN, INT64_MAX, INT64_MAX}};
  // Must come before the loop, which would take "tinyint" as an integer. An unsigned tinyint(1)
  // does go on to the loop and gets 0 to 255.
  if (S.rfind("tinyint(1)", 0) == 0 && !Unsigned) {
    T.Kind = TValueKind::vkBool;  // BOOLEAN is TINYINT(1): 0 and 1
    return;
  }
  for (const TInt& I : Ints)
    if (Base == I.Name) {
      T.Kind = TValueKind::vkInteger;
      // "smallint(5) unsigned" gets 0 to 65535; the number in brackets is a display width and does
      // not limit the value.
      T.Min = Unsigned ? 0 : I.Min;
      T.Max = Unsigned ? I.UnsignedMax : I.Max;
      return;
    }
  if (Base == "year") {
    T.Kind = TValueKind::vkInteger;
    // YEAR also takes 0000, which this range leaves out.
    T.Min = 1901, T.Max = 2155;
  } else if (Base == "decimal" || Base == "numeric" || Base == "dec" || Base == "fixed") {
    T.Kind = TValueKind::vkDecimal;
    // A bare DECIMAL is DECIMAL(10,0) in MySQL and MariaDB.
    T.Precision = Args.size() > 0 ? static_cast<int>(Args[0]) : 10;
    T.Scale = Args.size() > 1 ? static_cast<int>(Args[1]) : 0;
  } else if (Base == "float" || Base == "double" || Base == "real") {
    T.Kind = TValueKind::vkReal;
  } else if (Base == "char" || Base == "varchar") {
    T.Length = Args.empty() ? 1 : Args[0];
  } else if (Has(Base, "text")) {
    // Their limits are bytes: as characters of up to four bytes each.
    T.Length = Base == "tinytext" ? 255 / 4 : Base == "text" ? 65535 / 4 : -1;
  } else if (Base == "binary" || Base == "varbinary") {
    T.Kind = TValueKind::vkBytes;
    T.Length = Args.empty() ? 1 : Args[0];
  } else if (Has(Base, "blob")) {
    T.Kind = TValueKind::vkBytes;
    // A blob's limit counts bytes, as the value does, so 255 is not divided by four as it is for
    // tinytext.
    T.Length = Base == "tinyblob" ? 255 : -1;
  } else if (Base == "date") {
    T.Kind = TValueKind::vkDate;
  } else if (Base == "datetime" || Base == "timestamp") {
    T.Kind = TValueKind::vkDateTime;
    // A TIMESTAMP counts 32-bit seconds: 1970-01-01 00:00:01 to 2038-01-19 03:14:07 (UTC, as the
    // loads write them).
    if (Base == "timestamp") T.FirstSecond = 1, T.LastSecond = INT32_MAX;
  } else if (Base == "time") {
    T.Kind = TValueKind::vkTime;
  } else if (Base == "json") {
    T.Kind = TValueKind::vkJson;
  } else if (Base == "uuid") {
    T.Kind = TValueKind::vkUuid;
  } else if (Base == "inet4" || Base == "inet6") {
    T.Kind = TValueKind::vkInet;
  } else if (Base == "geometry" || Base == "point" || Base == "linestring" || Base == "polygon" ||
             Base == "multipoint" || Base == "multilinestring" || Base == "multipolygon" ||
             Base == "geometrycollection" || Base == "geomcollection") {
    T.Kind = TValueKind::vkGeometry;
  } else {
    T.Kind = TValueKind::vkUnknown;  // bit, among others: no text LOAD DATA takes as it is
  }
}

// SQLite's affinity rules in their order, then the declared name within the affinity.
void SQLiteType(TColumnType& T, const std::string& S, const std::vector<int64_t>& Args) {
  // The first match wins, as in SQLite: "floating point" contains "int" and so becomes an integer
  // here, not a real.
  if (Has(S, "int")) {
    // "integer" gets the full 64 bits through Wide, and "tinyint" still gets -128 to 127.
    SetIntegerRange(T, S.substr(0, S.find('(')), Has(S, "integer"));
  } else if (Has(S, "char") || Has(S, "clob") || Has(S, "text")) {
    // SQLite does not enforce a declared length, but it is kept as the limit: varchar(40) gives
    // 40.
    T.Length = Args.empty() ? -1 : Args[0];
  } else if (Has(S, "blob")) {
    T.Kind = TValueKind::vkBytes;
  } else if (S.empty()) {
    T.Kind = TValueKind::vkText;  // no affinity: any value
  } else if (Has(S, "real") || Has(S, "floa") || Has(S, "doub")) {
    T.Kind = TValueKind::vkReal;
  } else if (Has(S, "datetime") || Has(S, "timestamp")) {
    // Tested before date and time, since "datetime" contains both words and "timestamp" contains
    // "time".
    T.Kind = TValueKind::vkDateTime;
  } else if (Has(S, "date")) {
    T.Kind = TValueKind::vkDate;
  } else if (Has(S, "time")) {
    T.Kind = TValueKind::vkTime;
  } else if (Has(S, "bool")) {
    T.Kind = TValueKind::vkBool;
  } else if (Has(S, "uuid") || Has(S, "guid")) {
    T.Kind = TValueKind::vkUuid;
  } else if (Has(S, "json")) {
    T.Kind = TValueKind::vkJson;
  } else if (Has(S, "numeric") || Has(S, "decimal") || Has(S, "number") || Has(S, "money")) {
    T.Kind = TValueKind::vkDecimal;
    T.Precision = Args.size() > 0 ? static_cast<int>(Args[0]) : -1;
    T.Scale = Args.size() > 1 ? static_cast<int>(Args[1]) : (Args.size() == 1 ? 0 : -1);
  } else {
    T.Kind = TValueKind::vkText;  // NUMERIC affinity keeps a text that is no number as text
  }
}

}  // namespace

// Copies what the column declares, lets the rules of one engine set the kind and limits from the
// lower-case type, and then applies the labels. A dialect that is neither PostgreSQL nor MySQL
// gets SQLite's rules.
TColumnType ColumnTypeOf(const TDraftColumn& Column, TDraftDialect Dialect) {
  TColumnType T;
  T.Dialect = Dialect;
  T.Declared = Column.Type;
  T.Array = Column.Array;
  T.Range = Column.Range;
  T.Labels = Column.Labels;
  // Only this copy is in lower case; Declared keeps the type as it was written.
  const std::string S = Utf16ToUtf8(LowerCase(Column.Type));
  const std::vector<int64_t> Args = TypeArgs(S);
  if (Dialect == ddPostgres)
    PostgresType(T, S, Args);
  else if (Dialect == ddMySQL)
    MySQLType(T, S, Args);
  else
    SQLiteType(T, S, Args);
  T.Set = Column.Set;
  // Has to follow the engine's rules, which would overwrite it: MySQLType leaves enum('a','b') as
  // vkUnknown, and its labels make it text here.
  if (!T.Labels.empty()) T.Kind = TValueKind::vkText;
  return T;
}

}  // namespace quarnel
