// A slow distribution server's answers on the test's clock: the peer judges each request when it comes but
// holds its reply, and the test lets the replies arrive in the order a slow server's would, after the
// request was resent. A reply carries no request id; a late duplicate of an earlier answer must not decide
// a later request.
#include <gtest/gtest.h>

#include "Clock.h"
#include "DatabasesMgr.h"
#include "Distributor.h"
#include "Log.h"
#include "MediaMgr.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

namespace {
const char kDuplicateLine[] = "Distributor ignored a late duplicate of an earlier ";

void Library(UpdateRig &rig)
{
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    rig.addFile("Songs", "s_a_002", "m4v", "song two");
}

// Sends the peer's held reply and waits until the client has read it.
bool Deliver(UpdateRig &rig, int index = 0)
{
    const int before = distributor->repliesReceived();
    rig.peer.releaseHeld(index);
    return WaitUntil([before] { return distributor->repliesReceived() == before + 1; });
}

// A tenth of a second of the sequencer's ticks.
void Ticks(ManualClock &clock) { clock.advance(100); }

// The sequencer's next ticks until the check is done and the update rests (or it stops).
bool CheckToRest(ManualClock &clock)
{
    Ticks(clock);
    if (mediaMgr->step() == UpdateStep::Idle)
        return true;
    if (!WaitUntil([] { return updateMediaWinCon->done(); }, 20000))
        return false;
    Ticks(clock);
    return mediaMgr->step() == UpdateStep::ReadyForDownload;
}
}

// The first media-server request is resent before its answers come: the first answer (the library's set is
// out of date) starts the fetch, the fetched set is asked about, and then the second answer to the first
// request arrives.
TEST(LateAnswers, ADuplicateAboutTheSetBeforeTheFetchDoesNotJudgeTheFetchedSet)
{
    const struct
    {
        const char *name;
        bool resendFirst;       // the first request goes twice before its answer comes
        bool currentSet;        // the server serves the set that is fetched (else it calls every set obsolete)
        bool duplicateLost;     // the second answer to the first request never comes
        bool upToDate;          // the update comes to rest, else the error exit
        int requests;           // "mediaServer?" datagrams
        int duplicatesIgnored;  // replies taken for late duplicates
    } cases[] = {
        {"the duplicate comes after the fetch", true, true, false, true, 3, 1},
        {"a really inconsistent set, its duplicate after the fetch", true, false, false, false, 3, 1},
        {"a really inconsistent set whose duplicate is lost: one resend later", true, false, true, false, 4, 1},
        {"no resend: a current set", false, true, false, true, 2, 0},
        {"no resend: an inconsistent set ends at once", false, false, false, false, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        UpdateRig rig;
        Library(rig);
        ASSERT_TRUE(rig.publish());
        if (!c.currentSet)
            rig.peer.dbStatus = [](const QJsonObject &) { return false; };
        rig.peer.late = QStringList{QStringLiteral("mediaServer?")};
        LogCapture log;
        rig.launch(false);
        Ticks(clock);
        ASSERT_TRUE(WaitUntil([] { return distributor->approved() && distributor->enabled(); }));
        Ticks(clock);
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.heldCount() == 1; }));
        if (c.resendFirst) {
            clock.advance(1000);
            ASSERT_TRUE(WaitUntil([&] { return rig.peer.heldCount() == 2; }));
        }
        // The first answer: the library's set is out of date; the set is fetched and asked about, each step
        // on its event.
        QList<UpdateStep> steps;
        const QMetaObject::Connection following =
            QObject::connect(mediaMgr, &MediaMgr::stepChanged, [&](UpdateStep s) { steps.append(s); });
        ASSERT_TRUE(Deliver(rig));
        EXPECT_FALSE(distributor->dbsUpToDate());
        ASSERT_TRUE(WaitUntil([&] { return steps.size() >= 2; }, 20000));
        QObject::disconnect(following);
        EXPECT_EQ(steps, (QList<UpdateStep>{UpdateStep::FetchDatabases, UpdateStep::AskMediaServer}));
        EXPECT_TRUE(databasesMgr->done());
        ASSERT_EQ(mediaMgr->step(), UpdateStep::AskMediaServer);
        const int asked = c.resendFirst ? 3 : 2;
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.heldCount() == asked - 1; }));
        if (c.resendFirst) {
            // The second answer to the first request, then the answer to the fetched set.
            if (c.duplicateLost) {
                rig.peer.dropHeld(0);
            } else {
                ASSERT_TRUE(Deliver(rig));
                Ticks(clock);
                EXPECT_EQ(mediaMgr->step(), UpdateStep::AskMediaServer) << "the duplicate judged the fetched set";
                EXPECT_EQ(distributor->status(), 0u);
            }
        }
        rig.peer.late.clear();
        ASSERT_TRUE(Deliver(rig));
        if (c.duplicateLost) {
            // Taken for the duplicate that may still come: the request stays unanswered and goes again.
            Ticks(clock);
            EXPECT_EQ(mediaMgr->step(), UpdateStep::AskMediaServer);
            EXPECT_EQ(distributor->waiting().msgType, QStringLiteral("mediaServer?"));
            clock.advance(distributor->waiting().nextResendMs - clock.now());
        }
        ASSERT_TRUE(WaitUntil([] { return distributor->status() == 2; }));
        ASSERT_TRUE(CheckToRest(clock));

        EXPECT_EQ(rig.peer.count("mediaServer?"), c.requests);
        EXPECT_EQ(log.count(kDuplicateLine), c.duplicatesIgnored);
        if (c.upToDate) {
            EXPECT_EQ(mediaMgr->step(), UpdateStep::ReadyForDownload);
            EXPECT_EQ(ReadFile(rig.localDatabase("Lookup.xml")), rig.library.lookupXML()) << "the fetched set is in place";
            EXPECT_EQ(updateMediaWinCon->updatedFiles().size(), 2);
            EXPECT_FALSE(log.contains("ERROR: Downloaded inconsistent database set"));
        } else {
            EXPECT_EQ(mediaMgr->step(), UpdateStep::Idle);
            EXPECT_EQ(updateMediaWinCon->downloadSummaryFld()->text(), "ERROR: Downloaded inconsistent database set");
            EXPECT_EQ(updateMediaWinCon->updateRecord().outcome(), LastUpdateRep::Outcome::InconsistentSet);
            EXPECT_FALSE(QFile::exists(rig.localDatabase("Lookup.xml"))) << "the library keeps the set it had";
        }
    }
}

// An update whose request was resent got a refusal or a hold; the server then lets the installation go and
// the user checks again. The second answer to the old request arrives while the new media-server request
// waits: it neither refuses nor holds the new update.
TEST(LateAnswers, AStaleRefusalOrHoldDoesNotStopAnUpdateTheServerHasSinceLetGo)
{
    const struct
    {
        const char *name;
        const char *lateRequest;  // the request of the first update whose answers come late
        bool refuse, hold;        // what the server says in the first update
    } cases[] = {
        {"a refusal of the check-in", "checkIn", true, false},
        {"a hold of the media-server request", "mediaServer?", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        UpdateRig rig;
        Library(rig);
        ASSERT_TRUE(rig.publish());
        ASSERT_TRUE(rig.installLocally());
        rig.peer.approve = !c.refuse;
        rig.peer.onHold = c.hold;
        const QString late = QString::fromLatin1(c.lateRequest);
        rig.peer.late = QStringList{late};
        LogCapture log;
        rig.launch(false);
        Ticks(clock);
        if (late == QLatin1String("mediaServer?")) {
            ASSERT_TRUE(WaitUntil([] { return distributor->approved(); }));
            Ticks(clock);
        }
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.heldCount() == 1; }));
        clock.advance(1000);
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.heldCount() == 2; }));
        ASSERT_TRUE(Deliver(rig));
        EXPECT_TRUE(distributor->waiting().msgType.isEmpty());
        Ticks(clock);
        EXPECT_EQ(mediaMgr->step(), late == QLatin1String("checkIn") ? UpdateStep::WaitApproval : UpdateStep::AskMediaServer);
        EXPECT_EQ(distributor->approved(), !c.refuse);
        EXPECT_EQ(distributor->status(), c.hold ? 1u : 0u);

        // The server lets the installation go; the user checks again; the media-server request's answer is late.
        rig.peer.approve = true;
        rig.peer.onHold = false;
        rig.peer.late = QStringList{QStringLiteral("mediaServer?")};
        updateMediaWinCon->check();
        Ticks(clock);
        ASSERT_TRUE(WaitUntil([] { return distributor->approved() && distributor->enabled(); }));
        Ticks(clock);
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.heldCount() == 2; }));
        // The old request's second answer, then the new one's.
        EXPECT_EQ(rig.peer.held(0).value(QStringLiteral("msgType")).toString(), c.hold ? "onHold" : "approval");
        ASSERT_TRUE(Deliver(rig));
        Ticks(clock);
        EXPECT_TRUE(distributor->approved() && distributor->enabled());
        EXPECT_EQ(distributor->status(), 0u);
        EXPECT_EQ(distributor->waiting().msgType, QStringLiteral("mediaServer?"));
        ASSERT_TRUE(Deliver(rig));
        ASSERT_EQ(distributor->status(), 2u);
        ASSERT_TRUE(CheckToRest(clock));
        EXPECT_EQ(mediaMgr->step(), UpdateStep::ReadyForDownload);
        EXPECT_EQ(updateMediaWinCon->downloadSourceFld()->text(), "Loopback nginx");
        // The check's report reaches the peer on the run loop; the sequencer may rest before it is read.
        EXPECT_TRUE(WaitUntil([&] { return rig.peer.lastUpToDate() == 1; })) << rig.peer.lastUpToDate();
        EXPECT_EQ(log.count(kDuplicateLine), 1);
    }
}
