// Fuzz target of the discovery datagrams a desktop reads: each input is
// parsed as an answer to a fixed nonce and as a query. Besides crashes and
// sanitizer reports it stops on an answer that is taken although a field
// breaks the rules, or that does not encode back to the very same bytes (so
// nothing the parser takes can differ from what a server would send).
// Under libFuzzer this is the whole program; fuzz_seeded_main.cpp drives it
// over a fixed, seeded stream of inputs otherwise.

#include "setup/Discovery.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace qv;

const QByteArray kNonce = QByteArray("QVfuzz-nonce-16b");

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_discovery: %s\n", what);
    std::abort();
}

QByteArray answer(const char* host, const QString& group, quint16 port) {
    DiscoveryAnswer a{kNonce, QString::fromLatin1(host), group, port, 1};
    const QByteArray d = EncodeDiscoveryAnswer(a);
    if (d.isEmpty())
        fail("a seed answer does not encode");
    return d;
}

} // namespace

namespace qv::fuzz {

std::vector<QByteArray> FuzzSeeds() {
    return {
        answer("hydro1", QStringLiteral("RIVERS"), 47310),
        answer("hydro-2.water.example", QStringLiteral("water.example"), 7400),
        answer("a", QString(), 1),
        answer("x1.y2.z3", QStringLiteral("Rivi\u00e8res \u6c34 \U0001F30A"), 65535),
        EncodeDiscoveryQuery(kNonce),
        EncodeDiscoveryQuery(kNonce, 21),
    };
}

} // namespace qv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto a = ParseDiscoveryAnswer(in, kNonce)) {
        if (!IsValidDnsHostName(a->hostName) || !IsValidGroupName(a->group) || a->tcpPort == 0)
            fail("an answer with a broken field was taken");
        if (EncodeDiscoveryAnswer(*a) != in)
            fail("a taken answer does not encode back to its bytes");
        if (in.size() > kDiscoveryQueryBytes)
            fail("a taken answer is larger than the query a client sends");
    }
    if (auto n = ParseDiscoveryQuery(in)) {
        if (n->size() != kDiscoveryNonceBytes)
            fail("a query's nonce has the wrong size");
    }
    return 0;
}
