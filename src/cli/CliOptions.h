// The options of zelvo-update.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdint>

struct CliOptions
{
    // The texts of the help and of the usage errors.
    Q_DECLARE_TR_FUNCTIONS(CliOptions)

public:
    QString configFile;
    bool checkOnly = false;
    double timeoutSeconds = 300;
    // The longest the whole run may take, whatever moves (0: timing/maxTime, which is 0 for none).
    double maxTimeSeconds = 0;
    QString baseDir;       // empty: keep the configured one
    uint32_t systemType = 0; // 0: keep the configured one
    QString language;      // empty: keep the configured one
    // Bytes a second for all downloads together, overriding transfers/maxRate; -1: the setting's.
    qint64 limitRate = -1;
    // A hall's mirror for this run, overriding mediaServer/mirror; null: the setting's.
    QString mirror;
    // The helper's mode for this run ("service" or "inprocess"), overriding helper/mode; empty: the setting's.
    QString helperMode;
    bool quiet = false;
    bool verbose = false;
    // Print the last update's record instead of updating (as JSON with --json).
    bool status = false;
    bool json = false;
};

enum class CliParse { Run, Help, Version, Error };

struct CliParseResult
{
    CliParse action = CliParse::Error;
    CliOptions options;
    QString text; // the help or version text, or the error
};

// Reads the arguments (argv[0] first). Never exits.
CliParseResult ParseCliOptions(const QStringList &arguments);

// The four-character code of a system type name ("KH", "AH", "DC", "Personal"), or 0.
uint32_t SystemTypeFromName(const QString &name);
