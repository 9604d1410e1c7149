// A schema of two cycles of references for the loading tests of every engine.
#pragma once

namespace quarnel::testing {

// Two cycles and the kinds of references around them, as the database declares them: dept.head
// is optional (NULL 30 %) and closes a cycle with emp.dept; emp.boss refers to emp itself, NOT
// NULL; store.manager and staff.store are both NOT NULL; shifts refers to staff by (id, code).
inline constexpr char CyclesSchema[] =
    "[dept]\n"
    "Rows=300\n"
    "Column=id=%%ROW%%\n"
    "Column=head=%%NULL:30%%%%REF:emp.id%%\n"
    "\n"
    "[emp]\n"
    "Rows=4000\n"
    "Column=id=%%ROW%%\n"
    "Column=dept=%%REF:dept.id%%\n"
    "Column=boss=%%REF:emp.id%%\n"
    "\n"
    "[store]\n"
    "Rows=40\n"
    "Column=id=%%ROW%%\n"
    "Column=manager=%%REF:staff.id%%\n"
    "Deferred=manager\n"
    "\n"
    "[staff]\n"
    "Rows=900\n"
    "Column=id=%%ROW:100,1%%\n"
    "Column=store=%%REF:store.id%%\n"
    "Column=code=S%%ROW%%\n"
    "\n"
    "[shifts]\n"
    "Rows=3000\n"
    "Column=staff=%%REF:staff.id,zipf=1%%\n"
    "Column=code=%%REF:staff.code,with=staff%%\n";

}  // namespace quarnel::testing
