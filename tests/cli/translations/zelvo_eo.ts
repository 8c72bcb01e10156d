<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A small invented translation for the tests: the help's headline and one option, a usage error, what
     an update that gets no answer shows, and the summary of an inconsistent database set. -->
<TS version="2.1" language="eo" sourcelanguage="en_US">
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Usage: %1</source>
        <translation>Uzado: %1</translation>
    </message>
</context>
<context>
    <name>CliOptions</name>
    <message>
        <source>Show this help.</source>
        <translation>Montri ĉi tiun helpon.</translation>
    </message>
    <message>
        <source>--timeout needs a number of seconds above 0, not &apos;%1&apos;</source>
        <translation>--timeout bezonas nombron da sekundoj pli ol 0, ne &apos;%1&apos;</translation>
    </message>
</context>
<context>
    <name>UpdateRunner</name>
    <message>
        <source>Waiting for approval by the distribution server %1:%2</source>
        <translation>Atendante aprobon de la distribua servilo %1:%2</translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation>neniu respondo de la distribua servilo %1 ene de %2 s</translation>
    </message>
</context>
<context>
    <name>MediaMgr</name>
    <message>
        <source>ERROR: Downloaded inconsistent database set</source>
        <translation>ERARO: la elŝutita aro de datumbazoj ne kongruas</translation>
    </message>
</context>
</TS>
