#include "util/MachineSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace qv {

QString MachineSettings::configDir() {
    const QByteArray env = qgetenv("QV_CONFIG_DIR");
    if (!env.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(env));
    return QStringLiteral("/etc/quorvane");
}

QString MachineSettings::settingsFile() { return configDir() + QStringLiteral("/quorvane.conf"); }

QVariant MachineSettings::value(const QString& group, const QString& key, const QVariant& def) {
    QSettings s(settingsFile(), QSettings::IniFormat);
    s.beginGroup(group);
    return s.value(key, def);
}

bool MachineSettings::setValue(const QString& group, const QString& key, const QVariant& v,
                               QString* error) {
    QDir().mkpath(configDir());
    // QSettings writes through a temporary file and renames it over the old
    // one, so a failed write leaves the previous file as it was.
    QSettings s(settingsFile(), QSettings::IniFormat);
    s.beginGroup(group);
    s.setValue(key, v);
    s.endGroup();
    s.sync();
    if (s.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("Cannot write %1").arg(settingsFile());
        return false;
    }
    return true;
}

} // namespace qv
