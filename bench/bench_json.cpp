// JSONNode: building and packing one request, and reading a large reply.
#include <benchmark/benchmark.h>

#include "JSONNode.h"
#include "Log.h"

namespace {
// Times the whole life of one request: the tree is built, packed into an empty buffer and freed
// inside the loop, so allocation and release count as well as the packing.
void BM_PackSixMemberRequest(benchmark::State &state)
{
    const QString type = QStringLiteral("checkIn"), uuid = QStringLiteral("02:00:00:00:00:01"),
                  congregation = QStringLiteral("Riverside Sign Language"), system = QStringLiteral("Hall A"),
                  systemType = QStringLiteral("KH  "), language = QStringLiteral("ASL");
    for (auto _ : state) {
        auto root = JSONNode::createRoot();
        // The value comes first and the member name second, here as in the other add calls: this
        // line gives "msgType": "checkIn".
        root->addString(type, QStringLiteral("msgType"));
        root->addString(uuid, QStringLiteral("uuid"));
        root->addString(congregation, QStringLiteral("congregationName"));
        root->addString(system, QStringLiteral("systemName"));
        root->addString(systemType, QStringLiteral("systemType"));
        root->addString(language, QStringLiteral("languageAbbrev"));
        QByteArray packed;
        root->pack(packed);
        benchmark::DoNotOptimize(packed.data());
    }
}
BENCHMARK(BM_PackSixMemberRequest);

// About 50 KB: a flat reply with string, number and boolean members, plus a list of objects.
QByteArray LargeReply()
{
    // The index in each name keeps the members distinct: 340 rounds of three, plus msgType and
    // list, make 1,022 members in the root.
    auto root = JSONNode::createRoot();
    root->addString(QStringLiteral("mediaServer"), QStringLiteral("msgType"));
    for (int i = 0; i < 340; ++i) {
        root->addString(QStringLiteral("http://media.example.org/KH/ASL/Media/item-%1.m4v").arg(i),
                        QStringLiteral("url%1").arg(i));
        root->addSInt32(i * 7919, QStringLiteral("size%1").arg(i));
        root->addBoolean(i % 2 == 0, QStringLiteral("flag%1").arg(i));
    }
    JSONNode *list = root->addArray(QStringLiteral("list"));
    for (int i = 0; i < 170; ++i) {
        JSONNode *entry = list->addNode(QString());
        // The inner quotes have to be escaped in the JSON text, so reading the reply also covers
        // the unescaping of strings.
        entry->addString(QStringLiteral("Entry %1 \"quoted\"").arg(i), QStringLiteral("name"));
        // Two of every three values have no finite decimal form (1 / 3.0 is 0.333...), so long
        // fractions are read as well as whole numbers.
        entry->addDouble(i / 3.0, QStringLiteral("value"));
    }
    return root->packed();
}

void BM_ReadLargeReply(benchmark::State &state)
{
    LogSetSyslog(false);
    // Built once ahead of the loop, so the cost of making the reply stays out of the time and
    // every pass reads the same bytes.
    const QByteArray reply = LargeReply();
    for (auto _ : state) {
        // The root goes out of scope at the end of each pass, so freeing the tree is timed along
        // with the parse.
        auto root = JSONNode::createRootWithData(reply);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * reply.size());
    state.counters["bytes"] = double(reply.size());
}
BENCHMARK(BM_ReadLargeReply);
}

BENCHMARK_MAIN();
