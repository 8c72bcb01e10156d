// The daemon's service loop: connections served at once, each with one request and one answer.
#pragma once

#include <QString>

// Serves the listening socket until SIGTERM or SIGINT; the exit status.
int ServeHelperSocket(int listenFd, const QString &scopeFile);

// The socket systemd hands over (LISTEN_FDS), or -1 with a log line.
int SocketFromSystemd();

// A listening socket at path, open to every local user; -1 with a log line.
int CreateHelperSocket(const QString &path);
