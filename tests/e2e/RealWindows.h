#pragma once
// The program's top-level windows as the X server shows them, asked with xwininfo and xprop as
// another program would: which windows of a process bear a name, where a viewable one lies, which
// are dialogs; and a window closed as a window manager closes it.
// Thread: the test's main thread.

#include <QImage>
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
// Whether the window `id` is viewable now.
bool isViewableWindow(const QString& id);
// Whether the window `id` is a dialog (a message box), as its type tells the window manager.
bool isDialog(const QString& id);
// The viewable dialogs named `name` of the process `pid`, by their X ids.
QStringList viewableDialogsOf(qint64 pid, const QString& name);
// What the X server shows of the window `id` (ImageMagick's import, kept in `file`); a null picture
// when it could not be taken.
QImage pictureOfWindow(const QString& id, const QString& file);
// What a window manager does when a person clicks the close button of the window `id`: it asks the
// window's client to close it (WM_DELETE_WINDOW). False without an X server.
bool closeLikeAWindowManager(const QString& id);

}  // namespace E2e
