/*
 * Turns the lines of a schema file into a TSchema and back. ReadSchema goes through the lines
 * once: a [name] line opens a table, and the lines after it fill the table opened last. Whether
 * there is a table, and whether each one has columns, is checked after the last line.
 * LoadSchemaFile feeds it from disk, and WriteSchema puts out sections in the same form. Errors
 * tied to a line go through Fail, with lines counted from 1.
 */
#include "schema/SchemaFile.h"

#include "platform/ColumnLine.h"

namespace quarnel {

namespace {

UnicodeStringView TrimBlank(UnicodeStringView S) {
  while (!S.empty() && (S.front() == u' ' || S.front() == u'\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == u' ' || S.back() == u'\t')) S.remove_suffix(1);
  return S;
}

[[noreturn]] void Fail(UnicodeStringView Source, int Line, const UnicodeString& What) {
  throw ESchemaError(Format(u"%s, line %d: %s", {UnicodeString(Source), int64_t(Line), What}));
}

}  // namespace

// The pointer points into Tables, so adding a table may leave it dangling.
const TSchemaTable* TSchema::Find(UnicodeStringView Name) const {
  for (const TSchemaTable& T : Tables)
    if (AnsiSameText(T.Name, Name)) return &T;
  return nullptr;
}

TSchema ReadSchema(const TStrings& Lines, UnicodeStringView Source) {
  TSchema Schema;
  // Runs in step with Schema.Tables, so that a table found empty after the loop is reported at its
  // header.
  std::vector<int> Starts;  // the line of each table's section
  for (int I = 0; I < Lines.Count(); ++I) {
    const int LineNo = I + 1;
    const UnicodeStringView Line = TrimBlank(Lines[I]);
    if (Line.empty() || Line.front() == u'#' || Line.front() == u';') continue;
    if (Line.front() == u'[') {
      // A lone "[" fails here too, as its last character is the "[" itself. The substr below can
      // therefore count on two brackets.
      if (Line.back() != u']') Fail(Source, LineNo, u"a table's section is written [name]");
      const UnicodeString Name(TrimBlank(Line.substr(1, Line.size() - 2)));
      if (Name.empty()) Fail(Source, LineNo, u"a table needs a name");
      if (Schema.Find(Name)) Fail(Source, LineNo, u"the table \"" + Name + u"\" is named twice");
      Schema.Tables.emplace_back().Name = Name;
      Starts.push_back(LineNo);
      continue;
    }
    if (Schema.Tables.empty()) Fail(Source, LineNo, u"a line before the first [table]");
    TSchemaTable& T = Schema.Tables.back();
    if (Line.find(u'=') == UnicodeStringView::npos) Fail(Source, LineNo, u"a line is Key=Value");
    const UnicodeString Key(TrimBlank(ColumnLineName(Line)));
    // The value of a line is kept as written after the key's "=": a pattern's blanks count.
    const UnicodeStringView Value = ColumnLineValue(Lines[I]);
    // The value is itself a Name=... pair: "Column=id=%%ROW%%" leaves "id=%%ROW%%" to be split.
    const auto NeedsName = [&](UnicodeStringView What) {
      if (!SplitColumnLine(Value)) Fail(Source, LineNo, UnicodeString(What) + u" takes Name=...");
    };
    if (SameText(Key, u"Rows")) {
      // Kept as text and not checked here; PlanSchema parses it. A second Rows line replaces the
      // first.
      T.Rows = UnicodeString(TrimBlank(Value));
    } else if (SameText(Key, u"Column")) {
      NeedsName(u"Column");
      T.Columns.Add(UnicodeString(Value));
    } else if (SameText(Key, u"Macro")) {
      NeedsName(u"Macro");
      T.Macros.Add(UnicodeString(Value));
    } else if (SameText(Key, u"Rotate")) {
      NeedsName(u"Rotate");
      T.Rotates.Add(UnicodeString(Value));
    } else if (SameText(Key, u"Deferred")) {
      const UnicodeString Column(TrimBlank(Value));
      if (Column.empty()) Fail(Source, LineNo, u"Deferred takes the name of a column");
      for (const UnicodeString& D : T.Deferred)
        if (AnsiSameText(D, Column)) Fail(Source, LineNo, u"the column \"" + Column + u"\" is deferred twice");
      T.Deferred.push_back(Column);
    } else if (SameText(Key, u"RotateRegExp")) {
      const UnicodeStringView V = TrimBlank(Value);
      if (V != u"0" && V != u"1") Fail(Source, LineNo, u"RotateRegExp is 0 or 1");
      T.RotateRegExp = V == u"1";
    } else {
      Fail(Source, LineNo, u"unknown key \"" + Key + u"\" (Rows, Column, Macro, Rotate, RotateRegExp, Deferred)");
    }
  }
  if (Schema.Tables.empty()) throw ESchemaError(UnicodeString(Source) + u": no [table] in the schema");
  // Waits for the end because a section's Column lines may stand anywhere in it.
  for (size_t I = 0; I < Schema.Tables.size(); ++I)
    if (Schema.Tables[I].Columns.Count() == 0)
      Fail(Source, Starts[I], u"the table \"" + Schema.Tables[I].Name + u"\" has no Column lines");
  return Schema;
}

TSchema LoadSchemaFile(const UnicodeString& FileName) {
  TStringList Lines;
  Lines.LoadFromFile(FileName);
  return ReadSchema(Lines, FileName);
}

void WriteSchema(const TSchema& Schema, TStrings& Lines) {
  for (const TSchemaTable& T : Schema.Tables) {
    // Separates sections, and also sets the first one off from text that Lines already holds.
    if (Lines.Count() > 0) Lines.Add(u"");
    Lines.Add(u"[" + T.Name + u"]");
    // ReadSchema skips these as comments, so notes do not survive a round trip.
    for (const UnicodeString& N : T.Notes) Lines.Add(u"# " + N);
    Lines.Add(u"Rows=" + T.Rows);
    // Left out when false, which is what a table starts with.
    if (T.RotateRegExp) Lines.Add(u"RotateRegExp=1");
    for (int I = 0; I < T.Macros.Count(); ++I) Lines.Add(u"Macro=" + T.Macros[I]);
    for (int I = 0; I < T.Rotates.Count(); ++I) Lines.Add(u"Rotate=" + T.Rotates[I]);
    for (int I = 0; I < T.Columns.Count(); ++I) Lines.Add(u"Column=" + T.Columns[I]);
    for (const UnicodeString& D : T.Deferred) Lines.Add(u"Deferred=" + D);
  }
}

}  // namespace quarnel
