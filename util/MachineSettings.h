#pragma once
// Machine-wide settings of the desktop (what the Windows original kept under
// HKEY_LOCAL_MACHINE\Software\Halvane Corporation\Quorvane\). One directory
// shared by the operators of a machine:
//
//   $QV_CONFIG_DIR            when set (tests, side-by-side installs)
//   /etc/quorvane             otherwise
//
// holding "quorvane.conf" (INI form). Groups mirror the original keys:
// [Settings] Home=..., [Regional] DateSeparator=/ TimeSeparator=:, ...

#include <QString>
#include <QVariant>

namespace qv {

class MachineSettings {
public:
    static QString configDir();   // without trailing slash
    static QString settingsFile(); // configDir() + "/quorvane.conf"

    // Reads a value; `def` when the file or the key is missing.
    static QVariant value(const QString& group, const QString& key, const QVariant& def = {});
    // Writes a value through an atomic rewrite of the file. Returns false
    // (and leaves the old file intact) when the file cannot be written.
    static bool setValue(const QString& group, const QString& key, const QVariant& v,
                         QString* error = nullptr);
};

} // namespace qv
