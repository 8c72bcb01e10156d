// A hall's mirror in front of the volunteer: the shipped nginx site serving a library that zelvo-update
// filled itself, a second installation filling from it, and the volunteer (nginx too) as the fallback.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>

#include "E2eWorld.h"
#include "NginxMirrorSite.h"
#include "TestSupport.h"

namespace {
// Fills one library from the volunteer, puts the shipped nginx mirror site in front of it or of a
// damaged copy, and checks where a second installation gets each file. SetUp makes the hall's
// library; fillThrough then switches the world to another installation, runs the update with a
// mirror and hands back the volunteer's new log lines. Served turns those lines into paths to
// compare with the expected list, while status reads the tool's own count by source. The last test
// leaves the update tool out and sends raw requests to the site.
class Mirror : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running, so each test can count on a
    // complete hall library.
    void SetUp() override
    {
        QString problem;
        ASSERT_TRUE(world.start(&problem)) << problem.toStdString();
        const UpdateRun fill = world.runUpdate(world.firstRunArguments());
        ASSERT_EQ(fill.exitCode, 0) << fill.text().toStdString();
        // Remembered now because useInstallation later points the world at another installation,
        // while the mirrors go on serving this one.
        hall = world.baseDir();
    }

    // A copy of the hall's library for a mirror to serve, so that a case can damage it alone.
    QString copyOfHall(const QString &name)
    {
        // The name must be new within the test: if the directory existed already, cp would put the
        // library inside it and the mirror's paths would be one level off.
        const QString copy = world.root() + QStringLiteral("/mirror-") + name;
        QProcess cp;
        cp.start(QStringLiteral("cp"), {QStringLiteral("-a"), hall, copy});
        // An ASSERT can't be used in a function that returns a value, so a failed copy is recorded
        // and the path is returned all the same.
        EXPECT_TRUE(cp.waitForFinished(30000) && cp.exitCode() == 0) << name.toStdString();
        return copy;
    }

    // A fresh installation filled with the mirror asked first; the volunteer's log lines it caused.
    UpdateRun fillThrough(const QString &installation, const QString &mirrorURL, QStringList *volunteerLines,
                          const QByteArray &password = "hall-secret")
    {
        world.useInstallation(installation);
        world.setSetting(QStringLiteral("mediaServer/mirrorUser"), QStringLiteral("hall"));
        world.setSetting(QStringLiteral("mediaServer/mirrorPassword"), QString::fromUtf8(password));
        // The volunteer's log also holds the hall's own fill and earlier cases. Its length before
        // the run marks where the lines of this run begin.
        const int before = world.accessLog().size();
        UpdateRun run = world.runUpdate(world.firstRunArguments()
                                        + QStringList{QStringLiteral("--verbose"), QStringLiteral("--mirror"), mirrorURL});
        *volunteerLines = world.accessLog().mid(before);
        return run;
    }

    QJsonObject status()
    {
        // Only standard output is parsed, as a message mixed into it would spoil the JSON. If it
        // can't be parsed the object is empty and its numbers read as 0, so a caller that expects
        // 0 needs another default.
        const UpdateRun s = world.runUpdate({QStringLiteral("--status"), QStringLiteral("--json")}, 20000);
        return QJsonDocument::fromJson(s.out.toUtf8()).object();
    }

    // "KH/ASL/Media/..." and "KH/ASL/Databases/MarkerFiles/..." of a sample file.
    QString media(const QString &relativePath) { return world.library().serverMediaPath(*world.library().find(relativePath)); }
    // The result of find is dereferenced unchecked, here as in media: the path must be that of a
    // file in the sample library.
    QString marker(const QString &relativePath) { return world.library().serverMarkerPath(*world.library().find(relativePath)); }

    // The paths of successful GETs among the volunteer's log lines ("STATUS METHOD /PATH USER").
    static QStringList Served(const QStringList &lines)
    {
        QStringList paths;
        for (const QString &l : lines)
            if (l.startsWith(QLatin1String("200 GET /")))
                paths << l.section(QLatin1Char(' '), 2, -2).mid(1);
        // Sorted because the order of the downloads doesn't matter. Duplicates stay in, so a file
        // fetched twice makes the comparison fail.
        paths.sort();
        return paths;
    }
    // The files that each fill needs besides the media and marker files. They appear in the access
    // log but not in the tool's count of files by source.
    QStringList databases() const
    {
        return {QStringLiteral("KH/ASL/Databases/Bible.xml"), QStringLiteral("KH/ASL/Databases/Lookup.xml"),
                QStringLiteral("KH/ASL/Databases/Publications.xml"), QStringLiteral("KH/Languages.xml")};
    }

    // Only the mirror's user ever reaches the mirror, only the volunteer's the volunteer.
    void expectCredentialsKeptApart(const NginxMirrorSite &site)
    {
        // A dash is nginx's sign for a request without a user. Such requests are allowed on both
        // sides; what must not appear is the other server's user.
        for (const NginxMirrorSite::Request &r : site.requests())
            EXPECT_TRUE(r.user == QLatin1String("-") || r.user == QLatin1String("hall")) << r.user.toStdString();
        // This goes over the whole log of the world, the hall's own fill included, and not just
        // the last run.
        for (const QString &l : world.accessLog()) {
            const QString user = l.section(QLatin1Char(' '), -1);
            EXPECT_TRUE(user == QLatin1String("-") || user == QLatin1String("zelvo-media") || user.isEmpty()) << l.toStdString();
        }
    }

    E2eWorld world;
    QString hall;
};

// Port 0 lets the system choose a free port. The probe closes when the function returns, so
// nothing listens there any more and a connection is refused. The result is 0 if no port could be
// had.
quint16 UnusedLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0) ? probe.serverPort() : 0;
}

// The status line's code of one raw request (sent as written: no client tidies the path).
int RawStatus(quint16 port, const QByteArray &request, QByteArray *body = nullptr)
{
    // Returns -1 without a connection and 0 for an answer that isn't HTTP/1.1, both outside the
    // ranges the caller accepts. The request should ask for the connection to be closed, since the
    // loop ends when the server closes it or after five silent seconds.
    QTcpSocket s;
    s.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    if (!s.waitForConnected(5000))
        return -1;
    s.write(request);
    QByteArray answer;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000))
        answer += s.readAll();
    // Bytes that arrived together with the close are still in the buffer after the loop has ended.
    answer += s.readAll();
    if (body)
        *body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    // "HTTP/1.1 " is nine characters long, so the three after it are the code: 404 from "HTTP/1.1
    // 404 Not Found".
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}
}

TEST_F(Mirror, ASecondLibraryFillsWhollyFromTheMirrorAndTheVolunteerSeesNoneOfIt)
{
    NginxMirrorSite site;
    ASSERT_TRUE(site.start(hall)) << site.error().toStdString();
    const int lookupsBefore = world.publisherLog().size();
    QStringList volunteer;
    const UpdateRun run = fillThrough(QStringLiteral("-b"), site.baseURL(), &volunteer);
    ASSERT_EQ(run.exitCode, 0) << run.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(world.library()));
    EXPECT_TRUE(volunteer.isEmpty()) << volunteer.join(QLatin1Char('\n')).toStdString() << run.text().toStdString();
    EXPECT_EQ(world.publisherLog().size(), lookupsBefore) << "the publisher's files came from the mirror too";
    const QString name = QStringLiteral("127.0.0.1:%1").arg(site.port());
    EXPECT_TRUE(run.err.contains(QStringLiteral("Media server: E2E media server, through the hall mirror ") + name))
        << run.err.toStdString();
    // Records, each counted once as filesFetched counts them.
    const int files = int(world.library().files().size());
    EXPECT_TRUE(run.err.contains(QStringLiteral("From the hall mirror %1: %2 files, from the media server: 0 files.")
                                     .arg(name)
                                     .arg(files)))
        << run.err.toStdString();
    const QJsonObject record = status();
    EXPECT_EQ(record.value(QStringLiteral("filesFromMirror")).toInt(), files);
    EXPECT_EQ(record.value(QStringLiteral("filesFromMediaServer")).toInt(-1), 0);
    EXPECT_EQ(record.value(QStringLiteral("filesFetched")).toInt(), files);
    EXPECT_EQ(record.value(QStringLiteral("mirror")).toString(), name);
    expectCredentialsKeptApart(site);
}

TEST_F(Mirror, WhatTheMirrorLacksOrServesWrongComesFromTheVolunteerAlone)
{
    const QString song = QStringLiteral("Songs/sg_ASL_002.mp4");
    const QString verse = QStringLiteral("Bible/Verses/John/43.3.16.ASL.20140102.m4v");
    const QString chapter = QStringLiteral("Bible/Chapters/Matthew/40.5.m4v");
    struct Case
    {
        const char *name;
        std::function<void(const QString &copy)> damage;   // null: no mirror answers at all
        QStringList fromVolunteer;                          // relative to the volunteer's root
        QByteArray password = "hall-secret";
        const char *leftOut = nullptr;                      // why the mirror was left out (%1: its host)
        int recordsFromVolunteer = -1;                      // by their media files; -1: all but the publisher's
        // The files asked of the mirror, when that is the point of the case (-1: not counted).
        int mirrorFiles = -1;
    };
    auto remove = [](const QString &copy, const QString &path) { EXPECT_TRUE(QFile::remove(copy + QLatin1Char('/') + path)); };
    const QList<Case> cases = {
        {"a media file and another record's marker file missing",
         [&](const QString &copy) { remove(copy, media(song)); remove(copy, marker(verse)); },
         {media(song), marker(verse)}, "hall-secret", nullptr, 1},
        {"a media file one byte longer",
         [&](const QString &copy) {
             QFile f(copy + QLatin1Char('/') + media(chapter));
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("x");
         },
         {media(chapter)}, "hall-secret", nullptr, 1},
        {"a marker file of the right size with other bytes",
         [&](const QString &copy) {
             const QString path = copy + QLatin1Char('/') + marker(song);
             QByteArray bytes = ReadFile(path);
             bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'a' ? 'b' : 'a';
             ASSERT_TRUE(WriteFile(path, bytes));
         },
         {marker(song)}, "hall-secret", nullptr, 0},
        {"no mirror on the port", nullptr, {}, "hall-secret", "connection refused by %1"},
        // Refused once, the mirror is left out of the rest of the update: one file asked of it, the first.
        {"a mirror that refuses the credential", [](const QString &) {}, {}, "not-the-hall-password",
         "it refused this installation's password", -1, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        NginxMirrorSite site;
        QString url = QStringLiteral("http://127.0.0.1:%1/").arg(UnusedLoopbackPort());
        QStringList expected = c.fromVolunteer;
        if (c.damage) {
            const QString copy = copyOfHall(QString::number(n));
            c.damage(copy);
            ASSERT_TRUE(site.start(copy)) << site.error().toStdString();
            url = site.baseURL();
        }
        if (!c.damage || c.password != "hall-secret") {
            // Nothing usable from the mirror: the whole library from the volunteer, as without a mirror.
            expected = databases();
            for (const SampleFile &f : world.library().files()) {
                expected << world.library().serverMarkerPath(f);
                if (!f.viaPublisher)
                    expected << world.library().serverMediaPath(f);
            }
        }
        expected.sort();
        QStringList volunteer;
        const UpdateRun run = fillThrough(QStringLiteral("-%1").arg(n), url, &volunteer, c.password);
        ASSERT_EQ(run.exitCode, 0) << run.text().toStdString();
        EXPECT_TRUE(world.libraryMatches(world.library()));
        // A mirror left out is said once, naming it and why; the media server is not blamed.
        const QString host = QUrl(url).authority();
        const QString said = QStringLiteral("zelvo-update: The hall mirror %1 was left out: ").arg(host);
        EXPECT_EQ(run.err.count(said), c.leftOut ? 1 : 0) << run.err.toStdString();
        if (c.leftOut) {
            EXPECT_TRUE(run.err.contains(said + QString::fromLatin1(c.leftOut).arg(host))) << run.err.toStdString();
        }
        EXPECT_FALSE(run.err.contains(QStringLiteral("Connection to media server was denied"))) << run.err.toStdString();
        EXPECT_EQ(Served(volunteer).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
        const QJsonObject record = status();
        const int files = int(world.library().files().size());
        const int publisher = record.value(QStringLiteral("filesFromPublisher")).toInt();
        EXPECT_EQ(record.value(QStringLiteral("filesFromMediaServer")).toInt(),
                  c.recordsFromVolunteer >= 0 ? c.recordsFromVolunteer : files - publisher);
        EXPECT_EQ(record.value(QStringLiteral("filesFromMirror")).toInt() + record.value(QStringLiteral("filesFromMediaServer")).toInt()
                      + publisher,
                  record.value(QStringLiteral("filesFetched")).toInt());
        EXPECT_EQ(record.value(QStringLiteral("filesFetched")).toInt(), files);
        if (c.damage)
            expectCredentialsKeptApart(site);
        if (c.mirrorFiles >= 0) {
            QSet<QString> asked;
            for (const NginxMirrorSite::Request &r : site.requests())
                asked.insert(r.path);
            EXPECT_EQ(asked.size(), c.mirrorFiles) << QStringList(asked.begin(), asked.end()).join(QLatin1Char(' ')).toStdString();
        }
    }
}

// A mirror's set waits until the distribution server has judged it: one that is not current never reaches the
// library, also when the volunteer then cannot give its own set either.
TEST_F(Mirror, AMirrorsSetThatIsNotCurrentNeverReplacesTheLibrarysEvenWhenTheVolunteerFailsTheSet)
{
    // The mirror's set is one of its own: neither the library's nor the volunteer's.
    const QString copy = copyOfHall(QStringLiteral("own"));
    const QString mirrorLookup = copy + QStringLiteral("/KH/ASL/Databases/Lookup.xml");
    ASSERT_TRUE(WriteFile(mirrorLookup, ReadFile(mirrorLookup) + "<!-- the mirror's own -->\n"));
    NginxMirrorSite site;
    ASSERT_TRUE(site.start(copy)) << site.error().toStdString();
    // The volunteer has a newer version and lacks its Lookup.xml.
    SampleFile added = *world.library().find(QStringLiteral("Songs/sg_ASL_003.mp4"));
    added.fileName = QStringLiteral("sg_ASL_098");
    world.library().add(added);
    QString problem;
    ASSERT_TRUE(world.publish(&problem)) << problem.toStdString();
    ASSERT_TRUE(QFile::remove(world.nginx().root() + QStringLiteral("/KH/ASL/Databases/Lookup.xml")));
    const QStringList set = {QStringLiteral("KH/Languages.xml"), QStringLiteral("KH/ASL/Databases/Publications.xml"),
                             QStringLiteral("KH/ASL/Databases/Bible.xml"), QStringLiteral("KH/ASL/Databases/Lookup.xml")};
    QMap<QString, QByteArray> before;
    for (const QString &f : set)
        before[f] = ReadFile(hall + QLatin1Char('/') + f);

    QStringList volunteer;
    const UpdateRun run = fillThrough(QString(), site.baseURL(), &volunteer);
    EXPECT_EQ(run.exitCode, 1) << run.text().toStdString();
    bool mirrorGaveLookup = false;
    for (const NginxMirrorSite::Request &r : site.requests())
        mirrorGaveLookup = mirrorGaveLookup || (r.path == QLatin1String("/KH/ASL/Databases/Lookup.xml") && r.status == 200);
    EXPECT_TRUE(mirrorGaveLookup) << "the mirror's set was fetched";
    EXPECT_TRUE(volunteer.filter(QStringLiteral("404 GET /KH/ASL/Databases/Lookup.xml")).size() > 0)
        << volunteer.join(QLatin1Char('\n')).toStdString();
    for (const QString &f : set) {
        EXPECT_EQ(ReadFile(hall + QLatin1Char('/') + f), before[f]) << f.toStdString();
        EXPECT_FALSE(QFile::exists(hall + QStringLiteral("/.TempFiles/") + QFileInfo(f).fileName())) << f.toStdString();
    }
}

// A record without a marker file digest has nothing to check the mirror's marker file against: it comes from
// the volunteer.
TEST_F(Mirror, AMarkerFileWithoutADigestComesFromTheVolunteer)
{
    const QString song = QStringLiteral("Songs/sg_ASL_001.mp4");
    const QString copy = copyOfHall(QStringLiteral("nodigest"));
    // The mirror's copy of the marker file is not the volunteer's.
    ASSERT_TRUE(WriteFile(copy + QLatin1Char('/') + marker(song), ReadFile(copy + QLatin1Char('/') + marker(song)) + "<!-- mirror -->\n"));
    NginxMirrorSite site;
    ASSERT_TRUE(site.start(copy)) << site.error().toStdString();
    world.library().find(song)->markerHashListed = false;
    QString problem;
    ASSERT_TRUE(world.publish(&problem)) << problem.toStdString();

    QStringList volunteer;
    const UpdateRun run = fillThrough(QStringLiteral("-b"), site.baseURL(), &volunteer);
    ASSERT_TRUE(run.finished) << run.text().toStdString();
    const SampleFile &f = *world.library().find(song);
    EXPECT_EQ(ReadFile(world.markerDir() + QLatin1Char('/') + f.markerRelativePath()), world.library().markerFileBytes(f));
    EXPECT_TRUE(Served(volunteer).contains(marker(song))) << Served(volunteer).join(QLatin1Char('\n')).toStdString();
    for (const NginxMirrorSite::Request &r : site.requests())
        EXPECT_NE(r.path, QLatin1Char('/') + marker(song)) << "not asked of the mirror";
}

TEST_F(Mirror, AMirrorOneDatabaseVersionBehindGivesWhatItHasAndTheVolunteerTheRest)
{
    NginxMirrorSite site;
    // The copy is made before the new version is published, which is what leaves the mirror one
    // version behind.
    ASSERT_TRUE(site.start(copyOfHall(QStringLiteral("old")))) << site.error().toStdString();
    // The next version: one record more, one record's media file replaced by a longer one.
    SampleLibrary &library = world.library();
    SampleFile added = *library.find(QStringLiteral("Songs/sg_ASL_003.mp4"));
    added.fileName = QStringLiteral("sg_ASL_099");
    // The content is made after the new name is set, because relativePath depends on it.
    added.content = SampleLibrary::MakeContent(added.relativePath(), 33333);
    library.add(added);
    // A pointer and not a copy, as with the added song: the change has to reach the library
    // itself, which publish and libraryMatches work from.
    SampleFile *changed = library.find(QStringLiteral("Bible/Verses/Psalms/19.23.1.ASL.20160101.m4v"));
    changed->content = SampleLibrary::MakeContent(QStringLiteral("new"), 9100);
    changed->modDate = changed->modDate.addDays(400);
    QString problem;
    ASSERT_TRUE(world.publish(&problem)) << problem.toStdString();

    QStringList volunteer;
    const UpdateRun run = fillThrough(QStringLiteral("-b"), site.baseURL(), &volunteer);
    ASSERT_EQ(run.exitCode, 0) << run.text().toStdString();
    EXPECT_TRUE(world.libraryMatches(library));
    // Seven paths in all: the four databases and the three files added below. Anything else the
    // volunteer served would be something the mirror could have given.
    QStringList expected = databases();
    // The replaced media file's marker file is the same in both versions: the mirror's passes its digest.
    expected << library.serverMarkerPath(added) << library.serverMediaPath(added) << library.serverMediaPath(*changed);
    expected.sort();
    // The databases among them: the mirror's older set was judged not current and the volunteer's came.
    EXPECT_EQ(Served(volunteer).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

TEST_F(Mirror, TheShippedSiteServesTheTreesAndRefusesEverythingElse)
{
    ASSERT_TRUE(WriteFile(hall + QStringLiteral("/.TempFiles/half.mp4"), "scratch"));
    ASSERT_TRUE(WriteFile(hall + QStringLiteral("/KH/ASL/Media/Songs/.hidden"), "dot file"));
    ASSERT_TRUE(WriteFile(hall + QStringLiteral("/outside.txt"), "beside the trees"));
    ASSERT_TRUE(QFile::link(hall + QStringLiteral("/outside.txt"), hall + QStringLiteral("/KH/ASL/Media/Songs/link.mp4")));
    // The same through a root that is a symbolic link to the library (a disk mounted elsewhere).
    const QString linkedRoot = world.root() + QStringLiteral("/linked-hall");
    ASSERT_TRUE(QFile::link(hall, linkedRoot));
    for (const QString &root : {hall, linkedRoot}) {
        SCOPED_TRACE(root.toStdString());
        NginxMirrorSite site;
        ASSERT_TRUE(site.start(root)) << site.error().toStdString();
        const QByteArray hallAuth = "Authorization: Basic " + QByteArray("hall:hall-secret").toBase64() + "\r\n";
        const QByteArray volunteerAuth = "Authorization: Basic " + QByteArray("zelvo-media:media-secret").toBase64() + "\r\n";
        const QString song = media(QStringLiteral("Songs/sg_ASL_001.mp4"));
        struct Case
        {
            QByteArray method;
            QByteArray target;
            QByteArray auth;
            bool served;
        };
        const QByteArray songTarget = "/" + song.toUtf8();
        const QList<Case> cases = {
            {"GET", songTarget, hallAuth, true},
            {"HEAD", songTarget, hallAuth, true},
            {"GET", "/KH/Languages.xml", hallAuth, true},
            {"GET", "/KH/ASL/Databases/Lookup.xml", hallAuth, true},
            {"GET", "/" + marker(QStringLiteral("Songs/sg_ASL_001.mp4")).toUtf8(), hallAuth, true},
            {"GET", songTarget, "", false},
            {"GET", songTarget, volunteerAuth, false},
            {"POST", songTarget, hallAuth, false},
            {"PUT", songTarget, hallAuth, false},
            {"DELETE", songTarget, hallAuth, false},
            {"GET", "/.TempFiles/half.mp4", hallAuth, false},
            {"GET", "/.zelvo.lock", hallAuth, false},
            {"GET", "/KH/ASL/Media/Songs/.hidden", hallAuth, false},
            {"GET", "/KH/ASL/Media/Songs/%2Ehidden", hallAuth, false},
            {"GET", "/KH/ASL/Media/../../../outside.txt", hallAuth, false},
            {"GET", "/KH/ASL/Media/%2e%2e/%2e%2e/%2e%2e/.TempFiles/half.mp4", hallAuth, false},
            {"GET", "/../outside.txt", hallAuth, false},
            {"GET", "/outside.txt", hallAuth, false},
            {"GET", "/KH/ASL/Media/Songs/link.mp4", hallAuth, false},
            {"GET", "/KH/ASL/Media/Songs/", hallAuth, false},
            {"GET", "/KH/", hallAuth, false},
            {"GET", "/", hallAuth, false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE((c.method + " " + c.target + (c.auth.isEmpty() ? " without credential" : "")).toStdString());
            QByteArray body;
            const QByteArray request = c.method + " " + c.target + " HTTP/1.1\r\nHost: hall\r\n" + c.auth
                                       + "Content-Length: 0\r\nConnection: close\r\n\r\n";
            const int status = RawStatus(site.port(), request, &body);
            if (c.served) {
                EXPECT_EQ(status, 200);
                continue;
            }
            EXPECT_GE(status, 400);
            EXPECT_LT(status, 500);
            EXPECT_FALSE(body.contains("beside the trees") || body.contains("scratch") || body.contains("dot file"));
        }
        ASSERT_FALSE(site.requests().isEmpty()) << "the access log keeps every request";
    }
}
