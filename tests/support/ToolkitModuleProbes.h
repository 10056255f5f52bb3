#pragma once
// Small toolkit-object modules for the binding tests: a base class with members of its own (which
// the page must not see), a module with the member kinds and overloads the page's calls choose
// between, and signals of the argument types the page must receive intact. Every bound method
// notes the signature it was called by in `calls`.

#include <QPoint>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include "binding/NativeQtApiObject.h"

namespace Vorlyn::Probe {

class ProbeBase : public Api::NativeQtApiObject {
    Q_OBJECT
    Q_PROPERTY(int inherited READ inherited)
public:
    explicit ProbeBase(const QString& name) : Api::NativeQtApiObject(name) {}
    int inherited() const { return 1; }

    QStringList calls;

public slots:
    void inheritedSlot() { calls << QStringLiteral("inheritedSlot()"); }
};

class ProbeModule : public ProbeBase {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(int count READ count)
    Q_PROPERTY(QUrl link READ link)
public:
    explicit ProbeModule(const QString& name = QStringLiteral("Probe")) : ProbeBase(name) {}
    // The page's "event" signal below names QObject's event handler too, which stays callable.
    using ProbeBase::event;

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    int count() const { return 7; }
    QUrl link() const { return QUrl(QStringLiteral("https://www.tarsek.com/")); }

    // How many connections the page's registrations hold on `changed`.
    int changedListeners() { return receivers(SIGNAL(changed(int))); }

    Q_INVOKABLE QString pad(const QString& text, int width = 3) {
        calls << QStringLiteral("pad(QString,int)");
        return text.leftJustified(width, QLatin1Char('.'));
    }
    Q_INVOKABLE void takeList(const QStringList& list) { calls << "takeList(QStringList) " + list.join(QLatin1Char('|')); }
    Q_INVOKABLE void takeVariant(const QVariant&) { calls << QStringLiteral("takeVariant(QVariant)"); }
    Q_INVOKABLE void load(const QString&, const QVariantMap&) { calls << QStringLiteral("load(QString,QVariantMap)"); }
    Q_INVOKABLE void setWidth(int width) { calls << "setWidth(int) " + QString::number(width); }
    Q_INVOKABLE QStringList names() {
        calls << QStringLiteral("names()");
        return {QStringLiteral("a"), QStringLiteral("b")};
    }
    // A result type the toolkit registers only on first use.
    Q_INVOKABLE QList<int> positions() {
        calls << QStringLiteral("positions()");
        return {-1, 150};
    }
    Q_INVOKABLE QUrl home() {
        calls << QStringLiteral("home()");
        return link();
    }
    Q_INVOKABLE void eleven(int, int, int, int, int, int, int, int, int, int, int) { calls << QStringLiteral("eleven"); }
    // Hidden on the page by the child of this name.
    Q_INVOKABLE void child() { calls << QStringLiteral("child()"); }

public slots:
    void appendMenuItem(const QString&, int, const QString&) { calls << QStringLiteral("appendMenuItem(QString,int,QString)"); }
    void appendMenuItem(const QString&, const QString&, int) { calls << QStringLiteral("appendMenuItem(QString,QString,int)"); }
    void logInfo(const QString&) { calls << QStringLiteral("logInfo(QString)"); }
    void logInfo(const QVariantMap&) { calls << QStringLiteral("logInfo(QVariantMap)"); }

signals:
    void changed(int value);
    void event(const QString& name, const QVariantMap& data);
    void sizes(qint64 bytes, ulong count, const QVariantList& list, const QUrl& url);
    void moved(const QPoint& to);
    // Two signals of one name: the shortened copy, declared after the full one, is the page's.
    void picked(const QString& item, int index = 0);

protected slots:
    void protectedSlot() { calls << QStringLiteral("protectedSlot()"); }

private slots:
    void privateSlot() { calls << QStringLiteral("privateSlot()"); }

private:
    QString m_title = QStringLiteral("first");
};

}  // namespace Vorlyn::Probe
