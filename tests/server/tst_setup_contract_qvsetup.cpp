// The setup server contract, run against the qvsetup program over its local
// socket: every case gets a fresh qvsetup on an empty home.

#include "QvsetupProcess.h"
#include "tests/contract/SetupContract.h"

#include <QCoreApplication>

namespace {

class ProcessLink : public qv::SetupLink {
public:
    ProcessLink() : m_proc(m_home.path()) {}
    ~ProcessLink() override {
        disconnectFromServer();
        m_proc.stop();
    }
    bool start() {
        if (!m_home.isValid() || !m_proc.start())
            return false;
        return connectTo(m_proc.endpoint()).ok();
    }

private:
    QTemporaryDir m_home;
    qv::test::QvsetupProcess m_proc;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return qv::contract::run(
        []() -> std::unique_ptr<qv::IQVSetupCom> {
            auto l = std::make_unique<ProcessLink>();
            if (!l->start())
                qFatal("qvsetup did not start");
            return l;
        },
        argc, argv);
}
