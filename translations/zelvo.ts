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
</context>
<context>
    <name>DeploymentSettings</name>
    <message>
        <source>Some deployment settings were ignored</source>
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
    <name>SystemConfig</name>
    <message>
        <source>Zelvo - Invalid Base Directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The base directory is not configured or it&apos;s volume is not available</source>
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
        <source>Ch&amp;oose</source>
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
        <source>Choose &amp;All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose &amp;None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose S&amp;elected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Drop Selected</source>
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
        <source>Checking %1 media files</source>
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
</TS>
