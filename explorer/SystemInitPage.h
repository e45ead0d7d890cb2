#pragma once
// The System Init page: which parts of the system are in use (conventional
// polling and its protocols, the satellite type with DDRGS hardware and DDS),
// the no-value indicator and system logging. Saving writes the general setup.

#include "explorer/PageModel.h"
#include "setup/Records.h"

#include <functional>

namespace qv {

class SystemInitPage : public PageModel {
    Q_OBJECT
public:
    // The satellite choices, in the order of the radio group.
    enum Satellite { SatNone = 0, SatGoes, SatInsat, SatMsg };
    static QStringList satelliteItems();

    explicit SystemInitPage(PageContext ctx, QObject* parent = nullptr);

    // How the saved general setup reaches the server; by default
    // PutGeneralSetup on the context's server.
    std::function<Status(const TGeneralSetup&)> putGeneral;

    // LoadSystemInitPage: fills the page from a general setup.
    void load(const TGeneralSetup& general, bool keepCopy = false);
    // The general setup as last loaded or saved.
    const TGeneralSetup& general() const { return m_general; }
    // The copy kept by a load with keepCopy or a save into the copy.
    const TGeneralSetup& savedCopy() const { return m_copy; }

    // The spin button of the logging days: up adds one, down never goes below 0.
    void spinLoggingDays(bool up);

signals:
    // The general setup was saved (the tree header's icons may change).
    void generalSaved(const TGeneralSetup& general);

protected:
    bool savePage(bool intoCopy) override;
    void applyRules() override;

private:
    void applySatelliteRule();
    TGeneralSetup m_general;
    TGeneralSetup m_copy;
};

} // namespace qv
