/*
 * Carries a signal from its handler to the event loop: the handler writes the number as one byte
 * into a process-wide pipe, and a notifier on the read end runs readPipe, which emits received for
 * each byte.
 */
#include "SignalWatcher.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "Log.h"

namespace {
int gPipe[2] = {-1, -1};

void OnSignal(int signalNumber)
{
    // Only async-signal-safe calls here; the default action returns for the next one.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (gPipe[1] >= 0) {
        ssize_t ignored = ::write(gPipe[1], &byte, 1);
        (void)ignored;
    }
    std::signal(signalNumber, SIG_DFL);
}
}

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    // The destructor leaves the pipe open, so a later watcher reuses it. Non-blocking ends keep
    // the handler from stalling on a full pipe and let readPipe's loop stop at an empty one.
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Log("SignalWatcher can't create its pipe");
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    mNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
    // The handlers go in last, when the pipe and notifier are ready for the first signal.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

SignalWatcher::~SignalWatcher()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

void SignalWatcher::readPipe()
{
    unsigned char byte;
    while (::read(gPipe[0], &byte, 1) == 1)
        Q_EMIT received(int(byte));
}
