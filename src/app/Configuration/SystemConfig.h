// The installation's system settings (SystemConfig.xml) and the library's directory layout.
#pragma once

#include "LibraryLock.h"
#include "SystemType.h"
#include "XMLFile.h"

#include <QString>
#include <cstdint>

// The stored form of a password: "pbkdf2-sha256$ITERATIONS$SALT$KEY" (salt and key in Base64), from
// PBKDF2-HMAC-SHA256 with a random 16-byte salt.
inline constexpr int kPasswordIterations = 100000;
QString MakePasswordDigest(const QString &password);
// Whether password gives digest; compared in constant time. A malformed digest matches nothing.
bool PasswordMatchesDigest(const QString &password, const QString &digest);
// Whether text has the stored form above.
bool IsPasswordDigest(const QString &text);

// Removes the directory at name below the open directory parentFd with everything in it, following no
// symbolic link (a link is removed, never its target). True when nothing is left.
bool RemoveTreeAt(int parentFd, const char *name);

class SystemConfig : public XMLFile, public XMLSaver
{
    Q_OBJECT
public:
    // Loads SystemConfig.xml from the support directory and applies the defaults; sets systemConfig.
    SystemConfig();
    ~SystemConfig() override;

    uint32_t systemType() const { return mSystemType; }
    void setSystemType(uint32_t type) { mSystemType = type; }
    QString languageAbbrev() const { return mLanguageAbbrev; }
    void setLanguageAbbrev(const QString &abbrev) { mLanguageAbbrev = abbrev; }
    QString baseDir() const { return mBaseDir; }
    void setBaseDir(const QString &dir) { mBaseDir = dir; }

    // The configuration password is kept only as a salted digest; a null password restores the factory
    // default (the deployment's configuration/factoryPassword).
    void setPassword(const QString &password);
    // Compares in constant time.
    bool checkPassword(const QString &password) const;
    // Whether the configuration password is still the deployment's factory default.
    bool usesFactoryPassword() const;
    // The stored digest, empty while the factory default applies.
    QString passwordDigest() const { return mPasswordDigest; }

    QString systemDir() const { return mSystemDir; }
    QString databasesDir() const { return mDatabasesDir; }
    QString markerFilesDir() const { return mMarkerFilesDir; }
    QString mediaDir() const { return mMediaDir; }
    QString tempFilesDir() const { return mTempFilesDir; }
    QString bibleChaptersDir() const { return mBibleChaptersDir; }
    QString bibleVersesDir() const { return mBibleVersesDir; }
    bool ok() const { return mOk; }
    // Why the base directory cannot hold the library (setupSystemDir), or empty.
    QString baseDirProblem() const { return mBaseDirProblem; }

    // Validates the base directory, loads the languages, computes the layout and sets ok.
    void setupSystemDir();
    // The alert's text for a base directory that cannot be used: not configured, or on a volume that
    // is missing (named by its mount point).
    static QString InvalidBaseDirText(const QString &baseDir, const QStringList &volumePrefixes);
    // Computes the language-dependent directories and renews the scratch directory.
    void setupDirs();

    // Takes the library's lock and, with it, renews the scratch directory and sets ok; false while
    // another process's update holds it (libraryBusyPid names it). The lock is kept until the process
    // ends or the library changes.
    bool claimLibrary();
    bool libraryBusy() const { return mLibraryBusy; }
    qint64 libraryBusyPid() const { return mLibraryBusyPid; }

    void saveXML(pugi::xml_node to) override;
    void loadXML(pugi::xml_node from) override;

Q_SIGNALS:
    // Emitted at the end of every setupSystemDir; the layout holds when ok() is true.
    void layoutChanged();

private:
    void keepLanguageInsideLibrary();
    void computeDirs();
    void renewScratchDir();
    uint32_t mSystemType = 0;
    QString mLanguageAbbrev;
    QString mBaseDir;
    QString mPasswordDigest; // salted digest text; empty: the factory default
    bool mClearTextPasswordRead = false;
    QString mSystemDir;
    QString mDatabasesDir;
    QString mMarkerFilesDir;
    QString mMediaDir;
    QString mTempFilesDir;
    QString mBibleChaptersDir;
    QString mBibleVersesDir;
    bool mOk = false;
    QString mBaseDirProblem;
    LibraryLock mLock;
    bool mLibraryBusy = false;
    qint64 mLibraryBusyPid = 0;
};

extern SystemConfig *systemConfig;
