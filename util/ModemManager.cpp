// The modem look-up of util/SerialPorts.h through ModemManager on D-Bus.

#include "util/SerialPorts.h"

#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QVariantMap>

namespace qv {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ModemManager1");
const QString kModemInterface = QStringLiteral("org.freedesktop.ModemManager1.Modem");
// The AT value of ModemManager's port type enumeration. Only ports of this type are returned.
constexpr uint kPortTypeAt = 3; // MM_MODEM_PORT_TYPE_AT

// The AT port of a modem's "Ports" property (a(su)).
QString AtPort(const QVariant& ports) {
    // The property is expected still marshalled as a QDBusArgument. Any other variant type, or a
    // value that is not an array, gives no port.
    if (ports.userType() != qMetaTypeId<QDBusArgument>())
        return QString();
    const QDBusArgument arg = ports.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::ArrayType)
        return QString();
    QString found;
    arg.beginArray();
    // Elements are still read after a port is found, so the argument stays in step for endArray.
    // An element that is not a structure ends the loop early.
    while (!arg.atEnd()) {
        if (arg.currentType() != QDBusArgument::StructureType)
            break;
        QString name;
        uint type = 0;
        arg.beginStructure();
        arg >> name >> type;
        arg.endStructure();
        // The first AT port wins. Names containing '/' are skipped, so only bare device names are
        // returned.
        if (found.isEmpty() && type == kPortTypeAt && !name.isEmpty() && !name.contains(u'/'))
            found = name;
    }
    arg.endArray();
    return found;
}

// Walks the GetManagedObjects reply, a map from object path to a map from interface to properties.
// It keeps one ModemInfo per modem interface found.
QList<ModemInfo> ReadManagedObjects(const QDBusMessage& reply) {
    QList<ModemInfo> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        reply.arguments().first().userType() != qMetaTypeId<QDBusArgument>())
        return out;
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::MapType)
        return out;
    arg.beginMap();
    while (!arg.atEnd()) {
        arg.beginMapEntry();
        QDBusObjectPath path;
        arg >> path;
        arg.beginMap();
        while (!arg.atEnd()) {
            arg.beginMapEntry();
            QString iface;
            QVariantMap props;
            arg >> iface >> props;
            arg.endMapEntry();
            if (iface != kModemInterface)
                continue;
            ModemInfo m;
            // Manufacturer and model are joined by a space. The outer trim drops that space when
            // one part is empty, so a missing manufacturer with model "X" gives "X".
            m.description = (props.value(QStringLiteral("Manufacturer")).toString().trimmed() +
                             u' ' + props.value(QStringLiteral("Model")).toString().trimmed())
                                .trimmed();
            m.atPort = AtPort(props.value(QStringLiteral("Ports")));
            // A modem with neither manufacturer nor model is dropped, even when it has an AT port.
            if (!m.description.isEmpty())
                out.append(m);
        }
        arg.endMap();
        arg.endMapEntry();
    }
    arg.endMap();
    return out;
}

} // namespace

QList<ModemInfo> QueryModems(const DeviceRoots& roots) {
    // The bus setting "none" switches the look-up off; an empty setting means the system bus.
    if (roots.modemBus == u"none")
        return {};
    static QAtomicInt counter;
    // Each call opens its own named connection, so concurrent calls never share or close each
    // other's connection.
    const QString connName = QStringLiteral("qv-modems-%1").arg(counter.fetchAndAddRelaxed(1));
    QList<ModemInfo> out;
    {
        // One deadline covers both calls. The 1 ms floor stops a negative setting, which
        // QDeadlineTimer treats as never expiring, from leaving the calls unbounded.
        const QDeadlineTimer deadline(qMax(1, roots.modemTimeoutMs));
        QDBusConnection bus = roots.modemBus.isEmpty()
                                  ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connName)
                                  : QDBusConnection::connectToBus(roots.modemBus, connName);
        auto remaining = [&] { return int(qMax<qint64>(1, deadline.remainingTime())); };
        if (bus.isConnected() && !deadline.hasExpired()) {
            // Only a running ModemManager is asked: its name must have an owner.
            QDBusMessage has = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
            has << kService;
            const QDBusMessage owned = bus.call(has, QDBus::Block, remaining());
            if (owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty() &&
                owned.arguments().first().toBool() && !deadline.hasExpired()) {
                QDBusMessage get = QDBusMessage::createMethodCall(
                    kService, QStringLiteral("/org/freedesktop/ModemManager1"),
                    QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                    QStringLiteral("GetManagedObjects"));
                // Bus activation is turned off for this call, so only an already running
                // ModemManager answers.
                get.setAutoStartService(false);
                out = ReadManagedObjects(bus.call(get, QDBus::Block, remaining()));
            }
        }
    }
    // The inner block has already ended the local connection object. The named connection is then
    // closed whether or not any call was made.
    QDBusConnection::disconnectFromBus(connName);
    return out;
}

} // namespace qv
