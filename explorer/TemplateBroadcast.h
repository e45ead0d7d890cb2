#pragma once
// The template broadcasts of the data store groups. They reach every group,
// disabled ones too. A data store broadcast (explorer/PageSeams.h) that
// does not also implement this interface stands for no data store group:
// TemplateBroadcastOf gives the "nothing stored, success" version then.

#include "explorer/PageSeams.h"

#include <QStringList>

namespace qv {

class ITemplateBroadcast {
public:
    virtual ~ITemplateBroadcast() = default;
    // Marks a station as a template (flag 0).
    virtual BroadcastResult setTemplateFlag(const QString& station, int flag) = 0;
    // Clears a station's template mark.
    virtual BroadcastResult resetTemplateFlag(const QString& station) = 0;
    // Unties a station from its template; the copies from it go.
    virtual BroadcastResult detachTemplate(const QString& station, const QString& templ) = 0;
    // Ties a station to a template and copies the template's sensor named
    // (empty: none, "*": all) with its decoding lines.
    virtual BroadcastResult copyTemplate(const QString& station, const QString& sensor,
                                         const QString& templ) = 0;
    // Passes a template sensor on to the followers (mode 0) or removes it
    // from them (mode 1); `followers` receives the stations the stores list
    // (the primary database's answer; none without a relational store).
    virtual BroadcastResult propagateTemplateSensor(const QString& templ, const QString& sensor,
                                                    int mode, QStringList& followers) = 0;
};

// No data store group: every template broadcast succeeds and stores nothing.
class NoTemplateStores final : public ITemplateBroadcast {
public:
    BroadcastResult setTemplateFlag(const QString&, int) override { return {}; }
    BroadcastResult resetTemplateFlag(const QString&) override { return {}; }
    BroadcastResult detachTemplate(const QString&, const QString&) override { return {}; }
    BroadcastResult copyTemplate(const QString&, const QString&, const QString&) override { return {}; }
    BroadcastResult propagateTemplateSensor(const QString&, const QString&, int,
                                            QStringList& followers) override {
        followers.clear();
        return {};
    }
};

// The template side of a page broadcast, or `none` when it has none.
inline ITemplateBroadcast& TemplateBroadcastOf(IDataStoreBroadcast* stores, ITemplateBroadcast& none) {
    auto* t = dynamic_cast<ITemplateBroadcast*>(stores);
    return t ? *t : none;
}

} // namespace qv
