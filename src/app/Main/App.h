// The application object: start-up, the process-wide managers, and shutdown.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class App : public QObject
{
    Q_OBJECT
public:
    // The start-up sequence: creates the helper client, the support directory and every manager in order.
    // beforeSetupSystemDir runs after the settings files have loaded and before the base directory is
    // validated (the command line applies its --base-dir, --system-type and --language there).
    explicit App(std::function<void()> beforeSetupSystemDir = {});
    // Destroys the managers in reverse order of creation and clears every process-wide variable.
    ~App() override;

    // The platform's notice that launching has finished: starts the sequencer when the configuration is ok.
    void applicationDidFinishLaunching();
    // The shutdown sequence; always lets the program terminate.
    bool applicationShouldTerminate();
    // Opens the preferences behind the password lock.
    void showBaseSettings();

    QString supportDir() const { return mSupportDir; }
    void setSupportDir(const QString &dir) { mSupportDir = dir; }
    QString repositoryURL() const { return mRepositoryURL; }
    void setRepositoryURL(const QString &url) { mRepositoryURL = url; }
    const QVariantMap &appProperties() const { return mAppProperties; }

Q_SIGNALS:
    // Emitted after the shutdown sequence has run.
    void terminated();

private:
    template <typename T, typename... Args> T *own(Args &&...args);

    QString mSupportDir;
    QVariantMap mAppProperties;
    QString mRepositoryURL;
    std::vector<std::unique_ptr<QObject>> mManagers;
    bool mTerminated = false;
};

extern App *app;
