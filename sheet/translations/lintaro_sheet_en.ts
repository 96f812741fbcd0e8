<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>lintaro::PasswordSheet</name>
    <message>
        <source>Не удалось прочитать файл &quot;%1&quot;: %2</source>
        <translation>Cannot read the file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>В листе нет выбранных страниц: в нём %1</source>
        <translation>The sheet has none of the chosen pages: it has %1</translation>
    </message>
    <message>
        <source>Не удалось начать новую страницу</source>
        <translation>Cannot start a new page</translation>
    </message>
</context>
</TS>
