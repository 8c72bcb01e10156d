// Turns SIGINT and SIGTERM into a Qt signal on the main thread (through a pipe the handler writes to),
// so that the program can check out and save before it ends. A second signal ends it at once.
#pragma once

#include <QObject>

class QSocketNotifier;

class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;
    bool isWatching() const { return mNotifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();
    QSocketNotifier *mNotifier = nullptr;
};
