<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A small invented translation for the tests: a window's title and the General table's alert. -->
<TS version="2.1" language="eo" sourcelanguage="en_US">
<context>
    <name>General</name>
    <message>
        <source>Download failed</source>
        <translation>Elŝuto malsukcesis</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Bone</translation>
    </message>
</context>
<context>
    <name>Password</name>
    <message>
        <source>Configuration Password</source>
        <translation>Agorda pasvorto</translation>
    </message>
</context>
</TS>
