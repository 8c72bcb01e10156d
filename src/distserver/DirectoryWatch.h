// Changes in the directories that lead to the served databases, from inotify. While none has come, a file
// looked at a moment ago is as it was; a change of any kind in any watched directory says nothing more
// precise than "look again". Without inotify, or beyond its limits, every question answers "changed".
#pragma once

#include <QByteArray>
#include <QSet>
#include <cstdint>

class DirectoryWatch
{
public:
    DirectoryWatch();
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch &) = delete;
    DirectoryWatch &operator=(const DirectoryWatch &) = delete;

    // Directories under root (and root) are watched; others never are.
    void setRoot(const QByteArray &root);
    // Watches every directory from root down to the one holding file; false when it lies outside root or a
    // watch cannot be added.
    bool watchPathTo(const QByteArray &file);
    // Takes the changes that have come: the generation moves on with any of them.
    void takeChanges();
    uint64_t generation() const { return mGeneration; }

private:
    int mFd = -1;
    QByteArray mRoot;
    QSet<QByteArray> mWatched;
    uint64_t mGeneration = 1;
};
