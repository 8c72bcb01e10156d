// The client of the privileged helper: every creation of a library file or directory, and every
// hand-over of an existing path to the shared group, goes through the one instance in helperMgr.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

#include "NuvekHelper.h"

class NuvekHelperMgr : public QObject
{
    Q_OBJECT
public:
    // InProcess: the helper's operations run in this process with its own rights; Service: they go to
    // the helper daemon, installed first when it is missing or older.
    enum class Mode { InProcess, Service };

    // Creates the client (which sets helperMgr) and sets it up for the group.
    static NuvekHelperMgr *createWithGroupName(const QString &groupName);

    // The mode of the deployment settings (in-process when configured or when running as root).
    NuvekHelperMgr();
    explicit NuvekHelperMgr(Mode mode);
    // Requests go to this helper (null: none).
    explicit NuvekHelperMgr(std::unique_ptr<NuvekHelper> helper);
    ~NuvekHelperMgr() override;

    void setupWithGroupName(const QString &groupName);

    // Creates the directory and every missing parent, with the shared group and mode 02770. A directory
    // made or found sound once is not asked for again while it is there, until forgetDirectory or a
    // failed createFile in it.
    bool createDirectory(const QString &path);
    // Creates missing parents and, when the file does not exist, an empty file; group and mode as above.
    // With opened, a file the helper has just made in this process comes open for writing in *opened (the
    // caller closes it); -1 when it was there already or the helper is another process.
    bool createFile(const QString &path, int *opened = nullptr);
    // Whether createFile hands over the files it makes: a file handed over is new, none was at its name.
    bool handsOverFiles() const { return mHelper && mHelper->handsOverFiles(); }
    // The directory may have gone: the next createDirectory asks the helper again.
    void forgetDirectory(const QString &path) { mKnownDirectories.remove(path); }
    // Made or found sound once by this process, without a look whether it is still there: for a caller that
    // finds out by using it, and forgets it and creates it again when it has gone.
    bool knowsDirectory(const QString &path) const { return mKnownDirectories.contains(path); }
    // Hands an existing path to the shared group; false when it is missing, its volume is not
    // available, or access cannot be set.
    bool permitAccessToPath(const QString &path);

    // The helper the requests go to; null when none was reachable or installable.
    NuvekHelper *helper() const { return mHelper.get(); }
    QString posixUserName() const { return mPosixUserName; }
    QString groupName() const { return mGroupName; }

private:
    // Tells the user once when the helper refused the account as a member of the group, and once when
    // the library's entries stay the user's own for want of the helper service.
    void noteRefusal();

    std::unique_ptr<NuvekHelper> mHelper;
    QString mPosixUserName;
    QString mGroupName;
    bool mToldMembership = false;
    bool mToldUnshared = false;
    bool mInProcess = false;
    // Directories this process has had made or found sound: a library of small files would otherwise walk
    // the same path two more times for every file.
    QSet<QString> mKnownDirectories;
};

extern NuvekHelperMgr *helperMgr;

// The alert for an account that the helper does not let join the group: what the administrator runs.
void ShowMembershipAlert(const QString &user, const QString &group);
