<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en_US">
<context>
    <name>FileSize</name>
    <message numerus="yes">
        <source>%n bytes</source>
        <translation>
            <numerusform>%n byte</numerusform>
            <numerusform>%n bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LastUpdateRep</name>
    <message numerus="yes">
        <source>%Ln files to download (%1), %2 to remove</source>
        <translation>
            <numerusform>%Ln file to download (%1), %2 to remove</numerusform>
            <numerusform>%Ln files to download (%1), %2 to remove</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UnattendedNotice</name>
    <message numerus="yes">
        <source>%Ln files still to download</source>
        <translation>
            <numerusform>%Ln file still to download</numerusform>
            <numerusform>%Ln files still to download</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete entries still to remove</source>
        <translation>
            <numerusform>%Ln obsolete entry still to remove</numerusform>
            <numerusform>%Ln obsolete entries still to remove</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1 and %2 more.</source>
        <translation>
            <numerusform>%Ln file could not be downloaded: %1 and %2 more.</numerusform>
            <numerusform>%Ln files could not be downloaded: %1 and %2 more.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1.</source>
        <translation>
            <numerusform>%Ln file could not be downloaded: %1.</numerusform>
            <numerusform>%Ln files could not be downloaded: %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> %Ln obsolete entries are still to remove.</source>
        <translation>
            <numerusform> %Ln obsolete entry is still to remove.</numerusform>
            <numerusform> %Ln obsolete entries are still to remove.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UpdateMediaWinCon</name>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation>
            <numerusform>Checking %Ln media file</numerusform>
            <numerusform>Checking %Ln media files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln days</source>
        <translation>
            <numerusform>%Ln day</numerusform>
            <numerusform>%Ln days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln hrs</source>
        <translation>
            <numerusform>%Ln hr</numerusform>
            <numerusform>%Ln hrs</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln mins</source>
        <translation>
            <numerusform>%Ln min</numerusform>
            <numerusform>%Ln mins</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Files to be downloaded: %1 of %Ln</source>
        <translation>
            <numerusform>Files to be downloaded: %1 of %Ln</numerusform>
            <numerusform>Files to be downloaded: %1 of %Ln</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files, remaining %2</source>
        <translation>
            <numerusform>%1 of %Ln file, remaining %2</numerusform>
            <numerusform>%1 of %Ln files, remaining %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3, %4/s, %5 left</source>
        <translation>
            <numerusform>%1 of %Ln file done, %2 of %3, %4/s, %5 left</numerusform>
            <numerusform>%1 of %Ln files done, %2 of %3, %4/s, %5 left</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3</source>
        <translation>
            <numerusform>%1 of %Ln file done, %2 of %3</numerusform>
            <numerusform>%1 of %Ln files done, %2 of %3</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files could not be downloaded; the Problem column says why.</source>
        <translation>
            <numerusform>The library is not up to date: %n file could not be downloaded; the Problem column says why.</numerusform>
            <numerusform>The library is not up to date: %n files could not be downloaded; the Problem column says why.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files still to download.</source>
        <translation>
            <numerusform>The library is not up to date: %n file still to download.</numerusform>
            <numerusform>The library is not up to date: %n files still to download.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n obsolete files still to remove.</source>
        <translation>
            <numerusform>The library is not up to date: %n obsolete file still to remove.</numerusform>
            <numerusform>The library is not up to date: %n obsolete files still to remove.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Files and/or directories to be removed: %Ln</source>
        <translation>
            <numerusform>Files and/or directories to be removed: %Ln</numerusform>
            <numerusform>Files and/or directories to be removed: %Ln</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UpdateRunner</name>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln file</numerusform>
            <numerusform>%Ln files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %Ln files to download (%1), %2 to remove.</source>
        <translation>
            <numerusform>The library is not up to date: %Ln file to download (%1), %2 to remove.</numerusform>
            <numerusform>The library is not up to date: %Ln files to download (%1), %2 to remove.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files.</source>
        <translation>
            <numerusform>The library is up to date: %Ln file.</numerusform>
            <numerusform>The library is up to date: %Ln files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: nothing to download or remove.</source>
        <translation>
            <numerusform>Checked %Ln file: nothing to download or remove.</numerusform>
            <numerusform>Checked %Ln files: nothing to download or remove.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: %1 to download (%2), %3 to remove.</source>
        <translation>
            <numerusform>Checked %Ln file: %1 to download (%2), %3 to remove.</numerusform>
            <numerusform>Checked %Ln files: %1 to download (%2), %3 to remove.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Removed %Ln obsolete files.</source>
        <translation>
            <numerusform>Removed %Ln obsolete file.</numerusform>
            <numerusform>Removed %Ln obsolete files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files in %1.</source>
        <translation>
            <numerusform>The library is up to date: %Ln file in %1.</numerusform>
            <numerusform>The library is up to date: %Ln files in %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded</source>
        <translation>
            <numerusform>%Ln file could not be downloaded</numerusform>
            <numerusform>%Ln files could not be downloaded</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded (last cause: %1)</source>
        <translation>
            <numerusform>%Ln file could not be downloaded (last cause: %1)</numerusform>
            <numerusform>%Ln files could not be downloaded (last cause: %1)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain</source>
        <translation>
            <numerusform>%Ln obsolete file remains</numerusform>
            <numerusform>%Ln obsolete files remain</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation>
            <numerusform>Checking %Ln media file</numerusform>
            <numerusform>Checking %Ln media files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>To download: %Ln files, %1</source>
        <translation>
            <numerusform>To download: %Ln file, %1</numerusform>
            <numerusform>To download: %Ln files, %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain (they are removed once every file has been downloaded)</source>
        <translation>
            <numerusform>%Ln obsolete file remains (it is removed once every file has been downloaded)</numerusform>
            <numerusform>%Ln obsolete files remain (they are removed once every file has been downloaded)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; %Ln files were left for the next run</source>
        <translation>
            <numerusform>; %Ln file was left for the next run</numerusform>
            <numerusform>; %Ln files were left for the next run</numerusform>
        </translation>
    </message>
</context>
</TS>
