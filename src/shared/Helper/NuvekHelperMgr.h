// The client of the privileged helper: every creation of a library file or directory, and every
// hand-over of an existing path to the shared group, goes through the one instance in helperMgr.
#pragma once

#include <QObject>
#include <QString>

class NuvekHelperMgr : public QObject
{
    Q_OBJECT
public:
    // Creates the client (which sets helperMgr) and sets it up for the group.
    static NuvekHelperMgr *createWithGroupName(const QString &groupName);

    NuvekHelperMgr();
    ~NuvekHelperMgr() override;

    void setupWithGroupName(const QString &groupName);

    // Creates the directory and every missing parent, with the shared group and mode 0770.
    bool createDirectory(const QString &path);
    // Creates missing parents and, when the file does not exist, an empty file; group and mode as above.
    bool createFile(const QString &path);
    // Hands an existing path to the shared group; false when it is missing, its volume is not
    // available, or access cannot be set.
    bool permitAccessToPath(const QString &path);

    QString posixUserName() const { return mPosixUserName; }
    QString groupName() const { return mGroupName; }

private:
    QString mPosixUserName;
    QString mGroupName;
};

extern NuvekHelperMgr *helperMgr;
