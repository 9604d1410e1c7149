// The schema file: several tables in one plain text file, one section per table in the style of
// the settings file. Each section holds the table's row count and its column, macro and rotate
// lines, as a single run takes them:
//
//   [customers]
//   Rows=1000
//   Column=id=%%ROW%%
//   Column=email=%%UNIQUE%%[a-z]{8}@example\.org
//   Deferred=head
//
// A Deferred line names a column whose reference closes a cycle of references: the database checks
// it when the load commits, once the rows it refers to are there. Rows may also give a count for
// each row of another table, "Rows=1-7 per orders" (SchemaKeys.h reads it).
// Lines starting with "#" or ";" and blank lines are comments.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Classes.h"
#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"

namespace quarnel {

// A schema file that cannot be read as one: the message names the file's line.
QUARNEL_EXCEPTION(ESchemaError, Exception);

struct TSchemaTable {
  UnicodeString Name;
  UnicodeString Rows = u"0";  // as written: a row count, or "COUNTS per TABLE"
  TStringList Columns;        // Name=pattern
  TStringList Macros;         // Tag=pattern
  TStringList Rotates;        // Tag=path or Tag=<list>
  bool RotateRegExp = false;
  std::vector<UnicodeString> Deferred;  // the columns of Deferred lines
  std::vector<UnicodeString> Notes;  // written as comments after the section's name
};

struct TSchema {
  std::vector<TSchemaTable> Tables;
  // The table named Name (letter case ignored), or null.
  const TSchemaTable* Find(UnicodeStringView Name) const;
};

// Reads the lines of a schema file; Source names it in messages. Raises ESchemaError for a line
// outside a section, an unknown key, a table or a Deferred column named twice, a table without
// columns or a schema without tables.
TSchema ReadSchema(const TStrings& Lines, UnicodeStringView Source);
// Reads a schema file (raises EFOpenError when it cannot be opened).
TSchema LoadSchemaFile(const UnicodeString& FileName);
// The lines of a schema file that ReadSchema reads back as Schema.
void WriteSchema(const TSchema& Schema, TStrings& Lines);

}  // namespace quarnel
