// The whole application against real servers on loopback: nginx as the media server with a sample
// library, a UDP distribution server, and optionally the fake publisher service.
#pragma once

#include "Alert.h"
#include "App.h"
#include "FakePublisherService.h"
#include "Log.h"
#include "LoopbackDistPeer.h"
#include "MediaFileRep.h"
#include "NginxMediaServer.h"
#include "SampleLibrary.h"
#include "TestSupport.h"

#include <QStringList>
#include <memory>

// The sequencer's steps in the order its log lines name them.
QList<int> Steps(const LogCapture &log);

class UpdateRig
{
public:
    UpdateRig();
    ~UpdateRig();

    TestEnv env;
    AlertRecorder alerts;
    LoopbackDistPeer peer;
    NginxMediaServer nginx;
    FakePublisherService publisher;
    SampleLibrary library;
    std::unique_ptr<App> app;

    // Adds a file to the sample library; returns its index (references into the list do not last).
    int addFile(const QString &relPath, const QString &fileName, const QString &suffix, const QByteArray &content);
    // Writes the library to the media server's tree; the peer then calls a set current exactly when its
    // four digests are those of the served databases.
    bool publish();
    // The databases, marker files and media files of the library, put into the local library as a finished
    // download would leave them.
    bool installLocally();
    bool installDatabasesLocally();
    SampleFile &file(int index) { return library.files()[index]; }

    // Creates the application for the library in env (system type KH, language ASL), sets auto-start,
    // and finishes launching (which starts the first update).
    void launch(bool autoStart = false);

    QString baseDir() const { return env.path(QStringLiteral("library")); }
    QString localMedia(const QString &relative) const;
    QString localMarker(const QString &relative) const;
    QString localDatabase(const QString &name) const;
    // The requests nginx answered with a file, as "STATUS TARGET", in order (challenges left out).
    QStringList served() const;

    // Waits until the sequencer rests in step 6 (or 0) with no run going on and nothing scheduled.
    bool waitForRest(int timeoutMs = 20000);
};
