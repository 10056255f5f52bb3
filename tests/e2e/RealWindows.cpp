/*
 * Runs xwininfo, xprop and ImageMagick's import as child processes and reads answers out of their
 * text; only the close request speaks Xlib directly. Windows are found first by name and process,
 * and the ids so found, hexadecimal text as xwininfo prints it, are what the other questions take.
 * No window state is kept between calls, so each answer is a snapshot that may be outdated by the
 * next question.
 */
#include "e2e/RealWindows.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

// Xlib's macros (None, Bool, ...) come after every other header.
#include <X11/Xlib.h>

namespace E2e {

namespace {

// Whether what xwininfo said of a window shows it viewable.
bool viewableIn(const QString& xwininfoText) {
    return xwininfoField(xwininfoText, "Map State") == QLatin1String("IsViewable");
}

}  // namespace

QString runXTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    // The X tools are no programs of ours: they run without the sanitizers' runtime the engine puts
    // in front of its children, whose leak check would end them before their output is written.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Also false when the program could not be started, so a missing tool gives the same text as a
    // slow one.
    if (!process.waitForFinished(5000))
        return QStringLiteral("(%1 did not answer)").arg(program);
    // The exit code is not looked at: a tool's complaint comes back as text after its output.
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QStringList windowsOf(qint64 pid, const QString& name) {
    QStringList ids;
    const QString tree = runXTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    // A line such as `0x1a00007 "Name": (...)` gives the id and the name; lines of unnamed windows
    // do not match.
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"([^\"]*)\""));
    for (const QString& each : tree.split('\n')) {
        const QRegularExpressionMatch m = line.match(each);
        // The name is compared first, so xprop is started only for windows that bear it.
        if (m.hasMatch() && m.captured(2) == name &&
            runXTool(QStringLiteral("xprop"), {QStringLiteral("-id"), m.captured(1), QStringLiteral("_NET_WM_PID")})
                .contains(QStringLiteral("= %1").arg(pid)))
            ids << m.captured(1);
    }
    return ids;
}

QString xwininfoField(const QString& text, const char* label) {
    const QRegularExpressionMatch m =
        QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(\\S+)")).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString realWindow(qint64 pid, const QString& name) {
    const QStringList ids = windowsOf(pid, name);
    // None or several give a sentence in place of a position, which isViewable tells apart by its
    // form.
    if (ids.size() != 1)
        return QStringLiteral("%1 windows named %2").arg(ids.size()).arg(name);
    const QString text = runXTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), ids[0]});
    if (!viewableIn(text))
        return text.trimmed();
    return QStringLiteral("%1,%2 %3x%4")
        .arg(xwininfoField(text, "Absolute upper-left X"), xwininfoField(text, "Absolute upper-left Y"),
             xwininfoField(text, "Width"), xwininfoField(text, "Height"));
}

bool isViewable(const QString& realWindowText) {
    // Anchored at both ends, so "-5,20 300x100" matches but a tool's message does not; x and y may
    // be negative for a window beyond the screen's left or top edge.
    static const QRegularExpression where(QStringLiteral("^-?\\d+,-?\\d+ \\d+x\\d+$"));
    return where.match(realWindowText).hasMatch();
}

bool isViewableWindow(const QString& id) {
    return viewableIn(runXTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
}

bool isDialog(const QString& id) {
    return runXTool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")})
        .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
}

QStringList viewableDialogsOf(qint64 pid, const QString& name) {
    QStringList dialogs;
    for (const QString& id : windowsOf(pid, name))
        if (isDialog(id) && isViewableWindow(id))
            dialogs << id;
    return dialogs;
}

QImage pictureOfWindow(const QString& id, const QString& file) {
    // The "png:" prefix sets the format whatever the file's extension.
    runXTool(QStringLiteral("import"), {QStringLiteral("-window"), id, QStringLiteral("png:") + file});
    return QImage(file);
}

bool closeLikeAWindowManager(const QString& id) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = ::Window(id.toULong(nullptr, 16));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the data be read as longs, which l[0] and l[1] fill.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. Success means
    // it was sent, not that the window closed.
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

}  // namespace E2e
