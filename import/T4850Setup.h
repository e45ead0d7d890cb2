#pragma once
// The 4850 and 2950 setup file (.ETT): a satellite section "<Tessary2>"
// with the blocks "<Common", "<SelfTimedMsgr" and "<RandomMsgr", and output
// sections "<Outputs>" of "<Output>" entries, each an "<Output" block and
// optionally "<OutputTags>" holding "<Tessary>" with "<SelfTimedTag" and
// "<RandomTag" blocks.
//
// Read/ReadBytes read and check the file's structure; PlanInto reads the
// first satellite section (channels, satellite ID, message formats), then
// every output section (a sensor for each logged or current-data output and
// each tag, a decoding scheme for each tag), and completes the positions of
// the binary schemes. A file without "<Tessary2>" is valid: its outputs are
// imported without equations.

#include "import/SetupReader.h"
#include "import/SetupText.h"
#include "util/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qv {

class T4850Setup : public ISetupReader {
public:
    Status Read(const QString& path);
    Status ReadBytes(const QByteArray& bytes);
    const FileFault& fault() const { return m_fault; }

    bool PlanInto(PlanBuilder& plan) override;

    // After PlanInto: a transmission is enabled.
    bool satelliteOn() const { return m_satellite; }

    static const TextGrammar& grammar();

private:
    QList<TextEvent> m_events;
    FileFault m_fault;
    bool m_satellite = false;
};

} // namespace qv
