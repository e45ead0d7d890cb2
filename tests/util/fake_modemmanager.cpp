// A stand-in for ModemManager on a private D-Bus: owns its name and answers
// GetManagedObjects on its object manager with the modems given.
//
//   fake_modemmanager ADDRESS [MANUFACTURER|MODEL|PORT:TYPE,PORT:TYPE ...]
//
// Prints "ready" once the name is owned; runs until killed.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTextStream>

// One modem port as sent on D-Bus: a structure of a string name and an unsigned type, signature
// (su).
struct MMPort {
    QString name;
    uint type = 0;
};
Q_DECLARE_METATYPE(MMPort)
using MMPortList = QList<MMPort>;
using MMInterfaces = QMap<QString, QVariantMap>;
using MMObjects = QMap<QDBusObjectPath, MMInterfaces>;
// Object paths map to interface names, and interface names map to property maps. This is the
// nested dictionary shape GetManagedObjects answers with.
Q_DECLARE_METATYPE(MMInterfaces)
Q_DECLARE_METATYPE(MMObjects)

QDBusArgument& operator<<(QDBusArgument& a, const MMPort& p) {
    a.beginStructure();
    a << p.name << p.type;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, MMPort& p) {
    a.beginStructure();
    a >> p.name >> p.type;
    a.endStructure();
    return a;
}

// A virtual object at the manager path. It answers GetManagedObjects with the stored map and
// returns false for every other member, leaving that message unhandled; introspection is empty.
class Manager : public QDBusVirtualObject {
public:
    MMObjects objects;
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != u"GetManagedObjects")
            return false;
        QDBusMessage reply = message.createReply(QVariant::fromValue(objects));
        connection.send(reply);
        return true;
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Without a bus address there is nothing to connect to, so it exits with status 2.
    if (args.isEmpty())
        return 2;
    // The types must be registered before any QVariant of them is marshalled into a reply.
    qDBusRegisterMetaType<MMPort>();
    qDBusRegisterMetaType<MMPortList>();
    qDBusRegisterMetaType<MMInterfaces>();
    qDBusRegisterMetaType<MMObjects>();

    Manager manager;
    // Every argument after the address becomes one modem. Argument i lands at Modem/(i-1), so the
    // first modem is Modem/0.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QStringList parts = args[i].split(u'|');
        QVariantMap props;
        props.insert(QStringLiteral("Manufacturer"), parts.value(0));
        props.insert(QStringLiteral("Model"), parts.value(1));
        MMPortList ports;
        // A port such as "ttyUSB0:3" becomes name ttyUSB0 and type 3. A missing or non-numeric
        // type gives 0, and empty comma parts are skipped.
        for (const QString& p : parts.value(2).split(u',', Qt::SkipEmptyParts))
            ports.append({p.section(u':', 0, 0), p.section(u':', 1, 1).toUInt()});
        props.insert(QStringLiteral("Ports"), QVariant::fromValue(ports));
        MMInterfaces ifaces;
        ifaces.insert(QStringLiteral("org.freedesktop.ModemManager1.Modem"), props);
        // The Simple interface is listed with no properties.
        ifaces.insert(QStringLiteral("org.freedesktop.ModemManager1.Modem.Simple"), QVariantMap());
        manager.objects.insert(
            QDBusObjectPath(QStringLiteral("/org/freedesktop/ModemManager1/Modem/%1").arg(i - 1)),
            ifaces);
    }

    QDBusConnection bus = QDBusConnection::connectToBus(args[0], QStringLiteral("fake-mm"));
    if (!bus.isConnected())
        return 1;
    // The object is registered before the name is claimed, so a client that sees the name already
    // finds the object; each failure exits with status 1.
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/ModemManager1"), &manager))
        return 1;
    if (!bus.registerService(QStringLiteral("org.freedesktop.ModemManager1")))
        return 1;
    // Qt::endl flushes, so a parent reading stdout sees "ready" as soon as the name is owned.
    QTextStream(stdout) << "ready" << Qt::endl;
    return app.exec();
}
