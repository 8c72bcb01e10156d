// Files written by name, also as root in directories others can write to: what another account put at
// the name (a symbolic link, a FIFO, a second hard link of some other file) is never written through.
// No log lines here: the log file itself is opened this way; callers say what went wrong.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Replaces the file at path with the bytes: a new file beside it, synced and renamed over the name, so
// that a reader sees the old whole file or the new whole file, and what the name held is replaced (a
// link, not its target). The new file gets mode; with keepAttributes, when the name holds a regular file
// with one link, that file's mode, group and (as far as allowed) owner instead. False with errno set and
// *problem (when given) saying what failed.
bool ReplaceNamedFile(const std::string &path, const char *data, size_t size, mode_t mode, bool keepAttributes,
                      std::string *problem = nullptr);

// Opens path for appending as a file of this account's own, created with mode when missing: never through
// a symbolic link (O_NOFOLLOW), never waiting on a FIFO or a device (O_NONBLOCK); then it must be a
// regular file of this account with one link, in a directory of this account's or root's that others
// cannot write to (sticky aside). The descriptor (blocking, close-on-exec), or -1 with *problem saying
// why, in words for a log line ("it is a symbolic link").
int OpenOwnFileForAppend(const std::string &path, mode_t mode, std::string *problem = nullptr);
