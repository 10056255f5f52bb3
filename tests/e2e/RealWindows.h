#pragma once
// The program's top-level windows as the X server shows them, asked with xwininfo and xprop as
// another program would: which windows of a process bear a name, and where a viewable one lies.
// Thread: the test's main thread.

#include <QString>
#include <QStringList>

namespace E2e {

// What `program` printed when run with `arguments`, or why it said nothing within 5 s.
QString runXTool(const QString& program, const QStringList& arguments);
// The top-level windows named `name` of the process `pid` (other tests' clients may share the X
// server), by their X ids; under a window manager's frame too.
QStringList windowsOf(qint64 pid, const QString& name);
// The value after "<label>:" in what xwininfo said; empty when it said none.
QString xwininfoField(const QString& text, const char* label);
// "<x>,<y> <width>x<height>" of the viewable top-level window named `name` of the process `pid`,
// or what the X server said when there is none (or not one).
QString realWindow(qint64 pid, const QString& name);
// Whether realWindow said where a viewable window lies.
bool isViewable(const QString& realWindowText);

}  // namespace E2e
