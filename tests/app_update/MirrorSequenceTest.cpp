// The sequencer and the window with a hall mirror (the shipped nginx site) in front of the media server.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "DeploymentSettings.h"
#include "Downloader.h"
#include "Log.h"
#include "MediaMgr.h"
#include "NginxMirrorSite.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

TEST(MirrorSequence, TheMirrorsSetIsJudgedFirstAndOnlyABehindOneSendsTheSetToTheMediaServer)
{
    struct Case
    {
        const char *name;
        bool behind;                 // the mirror keeps the set before the media server's last change
        QList<int> steps;
        int mediaServerRequests;     // "mediaServer?" datagrams, the confirming update's included
        int fromMirror;              // records, by where the media file came from
        int fromMediaServer;
    };
    const QList<Case> cases = {
        {"a current mirror", false, {2, 3, 4, 3, 5, 6}, 3, 2, 0},
        {"a mirror one version behind", true, {2, 3, 4, 3, 4, 3, 5, 6}, 4, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        rig.addFile("Songs", "s_a_001", "m4v", "song one");
        rig.addFile("Songs", "s_a_002", "m4v", "song two");
        ASSERT_TRUE(rig.publish());
        // The mirror serves a copy of the media server's tree as it is now.
        const QString hall = rig.env.path(QStringLiteral("hall"));
        QProcess cp;
        cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), rig.nginx.root(), hall});
        ASSERT_TRUE(cp.waitForFinished(10000) && cp.exitCode() == 0);
        if (c.behind) {
            // The media server's next version replaces one song with a longer one.
            rig.file(1).content = "song two, the new recording";
            ASSERT_TRUE(rig.publish());
        }
        NginxMirrorSite site;
        ASSERT_TRUE(site.start(hall)) << site.error().toStdString();
        rig.env.settings().mirrorURL = site.baseURL();
        rig.env.settings().mirrorUser = QString::fromUtf8(site.user());
        rig.env.settings().mirrorPassword = QString::fromUtf8(site.password());
        LogCapture log;
        rig.launch(true);
        ASSERT_TRUE(rig.waitForRest());
        // The update that fetched; the confirming one follows.
        EXPECT_EQ(Steps(log).mid(0, c.steps.size()), c.steps) << "no error exit after the mirror's set";
        EXPECT_EQ(rig.peer.count("mediaServer?"), c.mediaServerRequests);
        EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
        EXPECT_EQ(ReadFile(rig.localMedia(QStringLiteral("Songs/s_a_002.m4v"))), rig.file(1).content);
        const LastUpdateRep &record = updateMediaWinCon->updateRecord();
        EXPECT_EQ(record.filesFromMirror(), c.fromMirror);
        EXPECT_EQ(record.filesFromMediaServer(), c.fromMediaServer);
        EXPECT_EQ(updateMediaWinCon->downloadSourceFld()->text(),
                  QStringLiteral("Loopback nginx, through the hall mirror 127.0.0.1:%1 (%2 files from the mirror, %3 "
                                 "from the media server)")
                      .arg(site.port())
                      .arg(c.fromMirror)
                      .arg(c.fromMediaServer));
        rig.env.settings().mirrorURL.clear();
        Downloader::setOriginCredential(QUrl(site.baseURL()), QString(), QString());
    }
}

// A mirror that refuses the credential is left out once, and the window says which and why under the
// media server's name; every file then comes from the media server.
TEST(MirrorSequence, AMirrorThatRefusesTheCredentialIsLeftOutAndTheWindowSaysWhy)
{
    UpdateRig rig;
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    ASSERT_TRUE(rig.publish());
    const QString hall = rig.env.path(QStringLiteral("hall"));
    QProcess cp;
    cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), rig.nginx.root(), hall});
    ASSERT_TRUE(cp.waitForFinished(10000) && cp.exitCode() == 0);
    NginxMirrorSite site;
    ASSERT_TRUE(site.start(hall)) << site.error().toStdString();
    rig.env.settings().mirrorURL = site.baseURL();
    rig.env.settings().mirrorUser = QString::fromUtf8(site.user());
    rig.env.settings().mirrorPassword = QStringLiteral("not the hall's");
    LogCapture log;
    rig.launch(true);
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
    const QString host = QStringLiteral("127.0.0.1:%1").arg(site.port());
    const QString why = QStringLiteral("The hall mirror %1 was left out: it refused this installation's password; "
                                       "the files come from the media server")
                            .arg(host);
    EXPECT_EQ(log.count("was left out"), 1) << "said once";
    EXPECT_EQ(updateMediaWinCon->mirrorLeftOutText(), why);
    EXPECT_TRUE(updateMediaWinCon->downloadSourceFld()->text().endsWith(QLatin1Char('\n') + why))
        << qPrintable(updateMediaWinCon->downloadSourceFld()->text());
    EXPECT_EQ(updateMediaWinCon->updateRecord().filesFromMirror(), 0);
    rig.env.settings().mirrorURL.clear();
    Downloader::setOriginCredential(QUrl(site.baseURL()), QString(), QString());
}
