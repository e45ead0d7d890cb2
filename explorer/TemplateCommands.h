#pragma once
// Station templates: making a station a template, assigning a template to a
// station and unassigning it, removing a template, and passing a template
// sensor's change on to the stations that follow the template.
//
// Each step goes to the setup server and to every data store group (the
// template broadcasts reach disabled groups too). The error texts of one
// action's broadcasts are collected and shown in one error box at its end.
//
// The server is the authority on who follows a template: the pass-on and
// the removal ask it (setup/Templates.h, GetTemplateFollowers) rather than the stores, so a
// store that is out of step never makes the server copy into a station that
// does not follow, and stations are reached without a relational store.
//
// No widgets: the template dialog is `chooseTemplate`, the questions go
// through the operator seam, the shown page through the hooks.

#include "explorer/AccessRights.h"
#include "explorer/ExplorerTree.h"
#include "explorer/PageSeams.h"
#include "explorer/TemplateBroadcast.h"
#include "explorer/Seams.h"

#include <functional>

namespace qv {

struct TemplateContext {
    IQVSetupCom* server = nullptr;
    IOperatorUi* ui = nullptr;
    // The data store groups (their template side); null: no data store group.
    IDataStoreBroadcast* stores = nullptr;
    ExplorerTree* tree = nullptr;
    AccessRights rights = AccessRights::full();
    // The general setup the desktop holds: its template list follows the
    // server's after every change made here.
    TGeneralSetup* general = nullptr;

    // ---- The shown page ----
    std::function<bool()> pageModified;
    std::function<bool()> savePage;
    std::function<void()> clearModified;
    // The station page shows `station`: load it again from the server.
    std::function<void(const QString& station)> reloadStation;
    // The template dialog in station mode: `templ` goes in as the current
    // template and comes back as the chosen one. False on Cancel.
    std::function<bool(QString& templ)> chooseTemplate;
    // The explorer refresh (the shown list again).
    std::function<void()> refreshList;
    // Shows a node (its list or page).
    std::function<void(ExplorerNode* node)> showNode;

    // A template sensor goes to the followers call by call even where the
    // server could take them all in one change.
    bool passOnByCalls = false;
};

class TemplateCommands {
public:
    explicit TemplateCommands(TemplateContext ctx) : m_ctx(std::move(ctx)) {}
    TemplateContext& context() { return m_ctx; }

    // The actions on the current node (a station). True when they changed something.
    bool MakeTemplate();
    bool AssignTemplate();
    bool UnassignTemplate();
    // Deletes template `templ` (the node of kind 20): unassigns its
    // followers, takes it off the template list, removes the node. False
    // (with the template kept) when a follower could not be unassigned.
    bool RemoveTemplate(ExplorerNode* node, const QString& templ);
    // Mode 0: the template's sensor S goes to every follower (not over a
    // follower's own sensor of that name); mode 1: the followers' copies of
    // S go. False when the broadcast failed or a follower could not be done.
    bool SpreadTemplateSensor(const QString& sensor, const QString& templ, int mode);
    // The template's sensor `from` was renamed `to` (on the template): each
    // follower's copy of `from` is renamed too, its rows in the stores and its
    // place in the logging orders with it, and then passed on as mode 0 does.
    // A follower that has a sensor `to` of its own loses its copy of `from`.
    bool RenameTemplateSensor(const QString& from, const QString& to, const QString& templ);

    // Whether the current user may assign and unassign templates (full
    // rights overall or for stations).
    bool mayChangeTemplates() const;

    // Messages.
    static QString NotStationText();
    static QString NotSavedText();
    static QString NoPermissionText(const QString& verb); // "create", "assign", "unassign"
    static QString NotAddedText();
    static QString ReassignQuestion(const QString& station);
    static QString UnassignNotStationText(const QString& node);
    static QString NoTemplateText(const QString& station);
    static QString UnassignFailedText(const QString& station);
    static QString AssignFailedText(const QString& templ, const QString& station);
    static QString RemoveNotTemplateText(const QString& node);
    static QString PassOnFailedText(const QString& sensor, const QString& templ);
    static QString RemoveFailedText(const QStringList& stations);
    static QString DeleteTemplateQuestion();

private:
    bool askSaved(const QString& verb);
    bool unassign(const QString& station, const QString& templ);
    // The sensor nodes under the station's node(s) as the server lists them.
    void syncSensorNodes(const QString& station);
    void syncSensorNodes(const QString& station, const QStringList& sensors);
    QString stationTemplate(const QString& station);
    QString readTemplateList(bool& ok);
    void collect(const BroadcastResult& r);
    void flushErrors();
    ITemplateBroadcast& stores();
    void error(const QString& text);

    TemplateContext m_ctx;
    NoTemplateStores m_noStores;
    QStringList m_errors;
};

} // namespace qv
