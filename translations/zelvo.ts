<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" sourcelanguage="en_US">
<context>
    <name>ArrangedFilesModel</name>
    <message>
        <source>Download the file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modified</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Kind</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Book</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chapter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Published</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Song</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Why the file could not be downloaded in this update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Problem</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not downloaded: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CliOptions</name>
    <message>
        <source>Brings the media library up to date: checks in with the distribution server, fetches the
databases when they are out of date, downloads what is missing or not current, removes what
the databases no longer list, and checks again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit status: 0 up to date; 1 not up to date (the reason is on standard error);
2 wrong usage or configuration; 3 the distribution server does not answer;
4 --check-only found work to do; 5 the media server cannot be reached;
6 the media server denied the credential; 7 distribution is on hold; 8 inconsistent database set;
130 after SIGINT, 143 after SIGTERM.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deployment settings file (default $ZELVO_CONFIG, else /etc/zelvo/zelvo.conf).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop after the check and print what would be downloaded and removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Give up when nothing has moved for this long (default 300).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>End the run after this long, however much moves (default timing/maxTime; 0: no limit).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set and save the library&apos;s base directory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set and save the system type: KH, AH, DC or Personal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set and save the sign language (e.g. ASL).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download at most RATE bytes a second, all files together (k, M, G: powers of 1024, as in 500k or 2M; 0: no limit). Overrides transfers/maxRate.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask this hall mirror first for every file (http://HOST[:PORT]/). Overrides mediaServer/mirror.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print only errors and the result.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Also mirror the log to standard error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Print how the last update ended and what the last check found; exit 0 only when the last update left the library up to date.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --status: print the record as JSON.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--config needs a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--timeout needs a number of seconds above 0, not &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--max-time needs a number of seconds (0: no limit), not &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--limit-rate needs bytes a second such as 500k or 2M, not &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--mirror needs an http:// or https:// URL with a host and no credential, not &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--base-dir needs a directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--system-type must be KH, AH, DC or Personal, not &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--language needs an abbreviation such as ASL, not &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--json goes with --status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--status only reads the last update&apos;s record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--quiet and --verbose exclude each other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How the library&apos;s files are made: &quot;service&quot; (through the running helper, for an account that is not root) or &quot;inprocess&quot; (default). Overrides helper/mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--helper must be service or inprocess, not &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DatabasesMgr</name>
    <message>
        <source>Downloading databases...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeploymentSettings</name>
    <message>
        <source>Some deployment settings were ignored</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Downloader</name>
    <message>
        <source>The media server refused this installation&apos;s password. Ask the administrator to check %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The hall mirror refused this installation&apos;s password. Ask the administrator to check %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download failed even after retries, try again later</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FileSize</name>
    <message numerus="yes">
        <source>%n bytes</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1 KiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 GiB</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>General</name>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LastUpdateRep</name>
    <message>
        <source>up to date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed downloads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>work left undone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not enough free space</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>on hold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>inconsistent database set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>databases not fetched</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no update recorded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last update: %1 — %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%Ln files to download (%1), %2 to remove</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last check: %1 — %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Zelvo Media Updater</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Se&amp;ttings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Check for Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Start Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+D</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Base Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+,</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Media Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About Zelvo Media Updater</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelvo Media Updater: update incomplete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Zelvo Media Updater</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Zelvo Media Updater&lt;/b&gt; %1&lt;p&gt;Keeps the congregation&apos;s library of sign-language media up to date.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MediaMgr</name>
    <message>
        <source>ERROR: the database set from the media server is not usable: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ERROR: Downloaded inconsistent database set</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NuvekHelperMgr</name>
    <message>
        <source>Zelvo - No Access to the Shared Library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The account %1 may not join the group %2 that shares the media library. An administrator must run:
%3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelvo - Library Not Shared</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Without the helper service the files this program writes stay %1&apos;s own (mode 0644), not the group %2&apos;s. To share the library with the group, %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>set mode=service in the [helper] section of the deployment settings (%1) to use the helper service that runs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an administrator installs the helper service: sudo %1 --install --member %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Password</name>
    <message>
        <source>Configuration Password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The base settings are protected. Enter the configuration password to change them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>Base Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System &amp;type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Personal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KH — meeting hall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AH — assembly venue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DC — distribution centre</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign &amp;language:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Base directory:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>/srv/zelvo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&amp;hoose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New &amp;password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Leave empty to keep the current password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Identification</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Con&amp;gregation:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System &amp;name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>C&amp;ity:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>State or pro&amp;vince:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Co&amp;untry:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Coordinator &amp;e-mail:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N&amp;otes:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sent with the authorization request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving sends an authorization request for this system to the distribution server. A new base directory or language takes effect at the next start.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New password &amp;again:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The same password once more</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreferencesView</name>
    <message>
        <source>Base Directory of the Media Library</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreferencesWinCon</name>
    <message>
        <source>Personal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KH — meeting hall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>AH — assembly venue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DC — distribution centre</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This installation still uses the factory password: choose a new one below, so that only its administrators can change these settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The two new passwords differ: type the same password in both fields, or leave both empty to keep the current one.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>Zelvo Media Updater: Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Usage: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[options]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SystemConfig</name>
    <message>
        <source>Zelvo - Invalid Base Directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The base directory is not configured: choose a full path in Base Settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The base directory %1 names no volume below %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The volume %1 that holds the base directory %2 is not available: connect or mount it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The base directory %1 cannot be used: %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TerminalProgress</name>
    <message>
        <source>%1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading %1 files,</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UnattendedNotice</name>
    <message numerus="yes">
        <source>%Ln files still to download</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete entries still to remove</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1 and %2 more.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> %Ln obsolete entries are still to remove.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>The library is not up to date: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download did not start for want of free space: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media distribution is on hold; nothing was downloaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The media server&apos;s database set is inconsistent; nothing was downloaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The databases could not be fetched (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No answer: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Left: %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateMedia</name>
    <message>
        <source>Media Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media server:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not known yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files to &amp;download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files and directories to &amp;remove</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start downloading &amp;automatically after each check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Check</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ask the distribution server and check every file of the library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download the chosen files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mar&amp;k Files for Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mark all files, none, or the selected ones for the next download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mark &amp;All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mark &amp;None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mark S&amp;elected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Unmark Selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the distribution server</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateMediaView</name>
    <message>
        <source>Bible chapter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bible verse</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Song</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateMediaWinCon</name>
    <message>
        <source>Waiting for Media Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>from the hall mirror %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>from %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>from volunteer server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Required space: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not enough free space on the library&apos;s volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The download needs %1 and %2 are kept free, but only %3 are free.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free space: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Another update of this library is running (pid %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media Distribution is on hold, try again later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, through the hall mirror %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>it refused this installation&apos;s password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The hall mirror %1 was left out: %2; the files come from the media server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>marker file: %1; the media file waits for it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>marker file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%Ln days</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln hrs</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln mins</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Files to be downloaded: %1 of %Ln</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files, remaining %2</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3, %4/s, %5 left</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>not fetched</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The library is up to date.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files could not be downloaded; the Problem column says why.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files still to download.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n obsolete files still to remove.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>The library is not up to date: there is not enough free space for the download.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Files and/or directories to be removed: %Ln</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source> (kept until every file has been downloaded)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Library: %1 (%2, %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The distribution server %1 cannot be reached: %2; trying again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer to the media-server request from the distribution server %1 within %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the check-in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the media-server request</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the distribution server %1: no answer to %2 for %3 (sent %4 times); asking again in %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the distribution server %1 to approve this installation (approved: %2, enabled: %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The system type is not chosen yet: choose it in Settings → Base Settings… (the configuration password opens them).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateRunner</name>
    <message>
        <source>the application did not start completely</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the base directory %1 is not usable (see --base-dir)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Library: %1 (%2, %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for another update of this library (pid %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another update of this library is running (pid %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>interrupted by %1; the library may not be up to date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the update stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To download: the database set; the files are checked after it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>can&apos;t write the report to standard output: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the library at %1 is not laid out yet; an update without --check-only creates it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  FAILED   %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  FAILED   %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  removed  %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking again to confirm the result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the download did not start: not enough free space on the library&apos;s volume: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  not removed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the library is not up to date: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>marker file not fetched</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>media file not fetched</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  done     %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: %1 failed (attempt %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: %1 failed (attempt %2: %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  not downloaded: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the distribution server %1 cannot be reached: %2 (for %3 s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the database set did not arrive within %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the check did not finish within %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no byte downloaded for %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing moved for %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the run&apos;s time limit of %1 s ran out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirming: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for approval by the distribution server %1:%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for the distribution server to name the media server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fetching the database set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media Distribution is on hold, try again later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media server: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the database set could not be fetched from the media server: %1 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the database set could not be fetched from the media server: %1 failed: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the media database lists no files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing to download or remove.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>marker changed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>marker missing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>To remove: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  fetched  %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %Ln files to download (%1), %2 to remove.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: nothing to download or remove.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: %1 to download (%2), %3 to remove.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>From the hall mirror %1: %2, from the media server: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, from the publisher: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Removed %Ln obsolete files.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files in %1.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded (last cause: %1)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>To download: %Ln files, %1</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>the base directory %1 is not usable: %2 (see --base-dir)</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain (they are removed once every file has been downloaded)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source> failed (attempt %1: %2), next attempt in %3 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>; %Ln files were left for the next run</source>
        <translation type="unfinished">
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>XMLFile</name>
    <message>
        <source>Zelvo - Unreadable Settings File</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>The deployment settings cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zelvo-update</name>
    <message>
        <source>no record of an update in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try &apos;zelvo-update --help&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not configured: no distribution host (distribution/host in %1) and no system configuration (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no system type is chosen yet (there is no %1): choose one with --system-type KH, AH, DC or Personal on this run, or in the desktop program&apos;s preferences (Settings → Base Settings…); nothing was created or changed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zelvo-updater</name>
    <message>
        <source>Show this help.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Deployment settings file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mirror the log to standard error.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keeps the congregation&apos;s media library up to date.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try &apos;zelvo-updater --help&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
