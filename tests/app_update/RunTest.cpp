#include <gtest/gtest.h>

#include "Downloader.h"
#include "Log.h"
#include "MarkerFileRep.h"
#include "MediaMgr.h"
#include "ProgressWinCon.h"
#include "UpdateMediaWinCon.h"
#include "UpdateRig.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <sys/stat.h>

namespace {
QStringList Targets(const QStringList &served)
{
    QStringList targets;
    for (const QString &line : served)
        targets.append(line.section(QLatin1Char(' '), 1));
    return targets;
}

// Checks and rests in step 6 with the run not started.
void CheckOnly(UpdateRig &rig)
{
    rig.launch(false);
    ASSERT_TRUE(rig.waitForRest());
    ASSERT_EQ(mediaMgr->step(), UpdateStep::ReadyForDownload);
}
}

TEST(DownloadRun, MarkerThenMediaAndTheDateOnTheFile)
{
    UpdateRig rig;
    SampleFile &song = rig.file(rig.addFile("Songs", "s_a_001", "m4v", "song one"));
    ASSERT_TRUE(rig.publish());
    CheckOnly(rig);
    const QString marker = "/" + rig.library.serverMarkerPath(song);
    const QString media = "/" + rig.library.serverMediaPath(song);
    const int before = int(rig.served().size());
    QStringList sources;
    QObject::connect(progressWinCon->sourceLbl(), &TextField::textChanged, [&](const QString &text) {
        if (!text.isEmpty())
            sources.append(text);
    });
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 2; }));
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_EQ(sources, QStringList({"from volunteer server"}));
    const QStringList targets = Targets(rig.served().mid(before));
    ASSERT_GE(targets.size(), 2);
    EXPECT_EQ(targets.indexOf(QRegularExpression(QRegularExpression::escape(marker) + "$")), 0) << qPrintable(targets.join(", "));
    EXPECT_EQ(targets.indexOf(QRegularExpression(QRegularExpression::escape(media) + "$")), 1);
    // The file carries the database's date to the nanosecond, so the confirming check finds it current.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(rig.localMedia(song.relativePath())).constData(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, song.modDate.toSecsSinceEpoch());
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_EQ(rig.peer.lastUpToDate(), 1);
    EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
}

TEST(DownloadRun, MarkerOnlyRecordIsOneDownload)
{
    UpdateRig rig;
    SampleFile &song = rig.file(rig.addFile("Songs", "s_a_001", "m4v", "song one"));
    song.markerNote = "first";
    ASSERT_TRUE(rig.installLocally());
    rig.library.files().first().markerNote = "second";
    ASSERT_TRUE(rig.publish());
    CheckOnly(rig);
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 1);
    const MediaFileRepPtr rep = updateMediaWinCon->updatedFiles().first();
    EXPECT_FALSE(rep->shouldDownloadMediaFile());
    EXPECT_TRUE(rep->shouldDownloadMarkerFile());
    const int before = int(rig.served().size());
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 2; }));
    ASSERT_TRUE(rig.waitForRest());
    const QStringList targets = Targets(rig.served().mid(before));
    ASSERT_EQ(targets.size(), 1) << qPrintable(targets.join(", "));
    EXPECT_TRUE(targets.first().endsWith(rig.library.serverMarkerPath(rig.library.files().first())));
    EXPECT_EQ(ReadFile(rig.localMarker(song.markerRelativePath())), rig.library.markerFileBytes(rig.library.files().first()));
    EXPECT_EQ(rig.peer.lastUpToDate(), 1);
}

TEST(DownloadRun, SizeZeroAndFailedFilesStayListedAndANewCheckFollows)
{
    UpdateRig rig;
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    rig.addFile("Songs", "s_a_000", "m4v", QByteArray());
    rig.addFile("Songs", "s_a_404", "m4v", "not served");
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.nginx.removeFile(rig.library.serverMediaPath(rig.library.files().last())));
    CheckOnly(rig);
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 3);
    LogCapture log;
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 2; }, 20000));
    ASSERT_TRUE(rig.waitForRest());
    QStringList left;
    for (const MediaFileRepPtr &rep : updateMediaWinCon->updatedFiles())
        left.append(rep->fileName());
    left.sort();
    EXPECT_EQ(left, QStringList({"s_a_000", "s_a_404"}));
    for (const QString &line : rig.served())
        EXPECT_FALSE(line.contains("s_a_000.m4v")) << "a size-0 record is never downloaded";
    EXPECT_FALSE(log.contains("removeObsoleteFiles start"));
    EXPECT_EQ(rig.peer.lastUpToDate(), 0);
    // The failed file's row says why, also after the check that followed the run; the one never fetched
    // (size 0) has no cause to show.
    UpdatedFilesModel *model = updateMediaWinCon->updatedFilesModel();
    ASSERT_EQ(model->rowCount(), 2);
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString name = model->recordAt(row)->fileName();
        const QString cause = model->data(model->index(row, UpdatedFilesModel::FailureColumn)).toString();
        if (name == QLatin1String("s_a_404"))
            EXPECT_TRUE(cause.contains(QStringLiteral("HTTP 404"))) << cause.toStdString();
        else
            EXPECT_TRUE(cause.isEmpty()) << name.toStdString() << ": " << cause.toStdString();
    }
    EXPECT_TRUE(updateMediaWinCon->outcomeFld()->text().startsWith(QStringLiteral("The library is not up to date: 1 ")))
        << updateMediaWinCon->outcomeFld()->text().toStdString();
    EXPECT_TRUE(updateMediaWinCon->outcomeFld()->text().contains(QStringLiteral("could not be downloaded")));
    // A new update starts without the last one's causes.
    updateMediaWinCon->check();
    EXPECT_TRUE(updateMediaWinCon->outcomeFld()->text().isEmpty());
    EXPECT_EQ(model->failureCount(), 0);
}

// Each record of a run is told once, with its record, as fetched or failed (with the transfer's cause),
// and each obsolete entry once the removal has taken it away.
TEST(DownloadRun, EveryFetchedFailedAndRemovedFileIsSignalledOnceWithItsRecord)
{
    UpdateRig rig;
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    rig.addFile("Songs", "s_a_404", "m4v", "not served at first");
    ASSERT_TRUE(rig.publish());
    const QString missing = rig.library.serverMediaPath(rig.library.files().last());
    const QByteArray missingBody = ReadFile(rig.nginx.root() + QLatin1Char('/') + missing);
    ASSERT_FALSE(missingBody.isEmpty());
    ASSERT_TRUE(rig.nginx.removeFile(missing));
    ASSERT_TRUE(WriteFile(rig.localMedia("Old/z.m4v"), "obsolete"));
    CheckOnly(rig);
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 2);
    ASSERT_EQ(updateMediaWinCon->deleteFiles(), QStringList({"Old/z.m4v"}));
    const auto recordNamed = [](const QString &name) {
        for (const MediaFileRepPtr &rep : updateMediaWinCon->updatedFiles())
            if (rep->fileName() == name)
                return rep;
        return MediaFileRepPtr();
    };
    const MediaFileRepPtr served = recordNamed("s_a_001"), notServed = recordNamed("s_a_404");
    ASSERT_TRUE(served && notServed);

    QSignalSpy fetched(updateMediaWinCon, &UpdateMediaWinCon::fileFetched);
    QSignalSpy failed(updateMediaWinCon, &UpdateMediaWinCon::fileFailed);
    QSignalSpy removed(updateMediaWinCon, &UpdateMediaWinCon::fileRemoved);
    // First run: one file comes, one fails; a run with a failure removes nothing.
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 2; }, 20000));
    ASSERT_TRUE(rig.waitForRest());
    ASSERT_EQ(fetched.count(), 1);
    EXPECT_EQ(fetched.at(0).at(0).value<MediaFileRepPtr>(), served);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).value<MediaFileRepPtr>(), notServed);
    const QString cause = failed.at(0).at(1).toString();
    EXPECT_TRUE(cause.contains(QStringLiteral("HTTP 404"))) << cause.toStdString();
    EXPECT_EQ(removed.count(), 0);

    // Second run, with the file served: it comes, and the removal follows.
    ASSERT_TRUE(rig.nginx.writeFile(missing, missingBody));
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 1);
    const MediaFileRepPtr again = updateMediaWinCon->updatedFiles().first();
    fetched.clear();
    failed.clear();
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 3; }, 20000));
    ASSERT_TRUE(rig.waitForRest());
    ASSERT_EQ(fetched.count(), 1);
    EXPECT_EQ(fetched.at(0).at(0).value<MediaFileRepPtr>(), again);
    EXPECT_EQ(again->fileName(), QStringLiteral("s_a_404"));
    EXPECT_EQ(failed.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toString(), QStringLiteral("Old/z.m4v"));
    EXPECT_FALSE(QFile::exists(rig.localMedia("Old/z.m4v")));
}

// A password the media server refuses stops every file: one alert says so for all of them, in words a hall
// user acts on, and each row names the cause.
TEST(DownloadRun, ARefusedPasswordIsAlertedOnceAndEveryRowSaysWhy)
{
    UpdateRig rig;
    rig.addFile("Songs", "s_a_001", "m4v", "song one");
    rig.addFile("Songs", "s_a_002", "m4v", "song two");
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installDatabasesLocally());
    rig.env.settings().mediaServerPassword = QStringLiteral("not-the-password");
    CheckOnly(rig);
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 2);
    rig.alerts.clear();
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 2; }, 20000));
    ASSERT_TRUE(rig.waitForRest());
    ASSERT_EQ(rig.alerts.alerts().size(), 1);
    EXPECT_EQ(rig.alerts.alerts()[0].info, CredentialRefusedText());
    UpdatedFilesModel *model = updateMediaWinCon->updatedFilesModel();
    ASSERT_EQ(model->rowCount(), 2);
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_EQ(model->data(model->index(row, UpdatedFilesModel::FailureColumn)).toString(),
                  QStringLiteral("marker file: the media server refused this installation's password; the media "
                                 "file waits for it"));
    // The next update may say it again.
    updateMediaWinCon->check();
    ASSERT_TRUE(rig.waitForRest());
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.alerts.alerts().size() == 2; }, 20000));
}

// The record's listed size is the file's: a served body of another size never replaces the local copy.
TEST(DownloadRun, MediaBodyOfAnotherSizeThanListedLeavesTheLocalCopy)
{
    UpdateRig rig;
    SampleFile &song = rig.file(rig.addFile("Songs", "s_a_001", "m4v", "song one"));
    ASSERT_TRUE(rig.publish());
    ASSERT_TRUE(rig.installLocally());
    const QString local = rig.localMedia(song.relativePath());
    ASSERT_TRUE(WriteFile(local, "an older copy"));
    ASSERT_TRUE(rig.nginx.writeFile(rig.library.serverMediaPath(song), "song one, and then some"));
    CheckOnly(rig);
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 1);
    LogCapture log;
    updateMediaWinCon->start();
    ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 2; }, 20000));
    ASSERT_TRUE(rig.waitForRest());
    EXPECT_EQ(ReadFile(local), QByteArray("an older copy"));
    EXPECT_TRUE(log.contains("Downloader size mismatch for s_a_001.m4v: Content-Length differs from the listed "
                             "size, expected 8 bytes, received 23"));
    ASSERT_EQ(updateMediaWinCon->updatedFiles().size(), 1);
    EXPECT_EQ(rig.peer.lastUpToDate(), 0);
}

// With one transfer and with two: with two, records after each transfer's first have their media file
// asked for behind the marker file, and a marker file that names the publisher drops that answer.
TEST(DownloadRun, PublisherSourcedFilesAndTheFallback)
{
    for (const int parallel : {1, 2}) {
        SCOPED_TRACE(parallel);
        UpdateRig rig;
        rig.env.settings().parallelTransfers = parallel;
        for (int i = 0; i < 4; ++i)
            rig.addFile("Songs", QStringLiteral("sg_%1").arg(i), "m4v", QByteArray(900 + i, char('s' + i)));
        const int newsIndex = rig.addFile("Programs", "prog_1", "m4v", "from the publisher's site");
        const int chapterIndex = rig.addFile("Bible/Chapters/Genesis", "bk_01_ASL_1_002", "m4v", "chapter from media");
        SampleFile &news = rig.file(newsIndex);
        news.viaPublisher = true;
        news.pubID = "mg";
        news.issue = "201501";
        news.branchFileName = "mg_ASL_201501_r720P.mp4";
        SampleFile &chapter = rig.file(chapterIndex);
        chapter.viaPublisher = true;
        ASSERT_TRUE(rig.publish());
        // Both files are also on the media server, for the fallback; the programme there in other bytes.
        ASSERT_TRUE(rig.nginx.writeFile(rig.library.serverMediaPath(news), QByteArray(news.content).toUpper()));
        ASSERT_TRUE(rig.nginx.writeFile(rig.library.serverMediaPath(chapter), chapter.content));
        const QString link = rig.publisher.addFile("/files/" + news.branchFileName, news.content);
        rig.publisher.addItem("mg", "MP4", {QJsonValue(), QJsonValue(), "720p", link}, "201501");
        CheckOnly(rig);
        QStringList sources;
        QObject::connect(progressWinCon->sourceLbl(), &TextField::textChanged, [&](const QString &text) {
            if (!text.isEmpty() && !sources.contains(text))
                sources.append(text);
        });
        const int before = int(rig.served().size());
        updateMediaWinCon->start();
        ASSERT_TRUE(WaitUntil([&] { return rig.peer.count("checkIn") == 2; }, 20000));
        ASSERT_TRUE(rig.waitForRest());
        for (const SampleFile &f : rig.library.files())
            EXPECT_EQ(ReadFile(rig.localMedia(f.relativePath())), f.content) << qPrintable(f.fileName);
        EXPECT_TRUE(updateMediaWinCon->updatedFiles().isEmpty());
        const QStringList targets = Targets(rig.served().mid(before));
        // The programme came from the publisher's link (with two transfers the media server's answer, asked
        // for ahead, was dropped), the chapter (no item for it) from the media server.
        EXPECT_EQ(targets.filter(rig.library.serverMediaPath(news)).size(), parallel == 1 ? 0 : 1)
            << qPrintable(targets.join(", "));
        EXPECT_EQ(targets.filter(rig.library.serverMediaPath(chapter)).size(), 1);
        // The label follows the marker file alone, also when the address fell back to the media server.
        EXPECT_TRUE(sources.contains("from the publisher"));
        // The chapter was asked for by book and chapter under its name's first part.
        bool askedChapter = false;
        for (const QUrlQuery &q : rig.publisher.queries())
            askedChapter |= q.queryItemValue("pub") == "bk" && q.queryItemValue("booknum") == "1";
        EXPECT_TRUE(askedChapter);
    }
}

TEST(DownloadRun, EstimateFormats)
{
    EXPECT_EQ(UpdateMediaWinCon::ExpectedTimeString(86400 + 3600 + 60 + 1), "1 days 1 hrs 1 mins");
    EXPECT_EQ(UpdateMediaWinCon::ExpectedTimeString(3600 + 60), "1 hrs 1 mins");
    // Under two minutes the estimate counts seconds.
    EXPECT_EQ(UpdateMediaWinCon::ExpectedTimeString(18), "18 s");
    EXPECT_EQ(UpdateMediaWinCon::ExpectedTimeString(59), "59 s");
    EXPECT_EQ(UpdateMediaWinCon::ExpectedTimeString(0), "0 s");
    EXPECT_EQ(UpdateMediaWinCon::ExpectedTimeString(119), "119 s");
    EXPECT_EQ(UpdateMediaWinCon::ExpectedTimeString(120), "2 mins");
    EXPECT_EQ(UpdateMediaWinCon::ExpectedTimeString(3599), "59 mins");

    // Remaining bytes over the average rate, the rate truncated to whole bytes a second.
    struct Case
    {
        double remaining, done;
        qint64 elapsedMs;
        int64_t seconds;
    } const cases[] = {
        {1000, 500, 1000, 2},          // 500 B/s
        {1e6, 3e6, 60000, 20},         // 50,000 B/s
        {999, 1000, 1000, 0},          // under a second left reads as 0
        {1000, 15, 10000, 1000},       // 1.5 B/s truncates to 1 B/s
        {-5, 100, 1000, 0},            // more fetched than announced: nothing left
        {1000, 999, 1000000, -1},      // 0.999 B/s: no estimate
        {1000, 100, 0, -1},            // no time gone yet
        {1000, 0, 5000, -1},           // nothing fetched yet
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateMediaWinCon::ExpectedSeconds(c.remaining, c.done, c.elapsedMs), c.seconds)
            << c.remaining << " " << c.done << " " << c.elapsedMs;

    // A rate that truncates to 0 bytes a second gives no estimate instead of a division by zero.
    TestEnv env;
    UpdateMediaWinCon window;
    window.updateExpectedTime(0);
    EXPECT_TRUE(window.expectedTimeStr().isNull());
}
