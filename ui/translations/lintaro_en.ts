<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>TAboutBox</name>
    <message>
        <source>О программе </source>
        <translation>About Lintaro</translation>
    </message>
    <message>
        <source>Веб-страница разработчика</source>
        <translation>The developer's web page</translation>
    </message>
    <message>
        <source>Lintaro</source>
        <translation>Lintaro</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Количество паролей</source>
        <translation>Number of passwords</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Длина пароля в символах 1-30</source>
        <translation>Letters per password, 1-30</translation>
    </message>
    <message>
        <source>Формирование файла password.txt в каталоге где находится lintaro.exe</source>
        <translation>Writes the list to password.txt in the current folder</translation>
    </message>
    <message>
        <source>Генерация</source>
        <translation>Generate</translation>
    </message>
    <message>
        <source>Смотреть пароли</source>
        <translation>View passwords</translation>
    </message>
    <message>
        <source>Файл     </source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Справка</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Генерация</source>
        <comment>menu item</comment>
        <translation>&amp;Generate</translation>
    </message>
    <message>
        <source>Смотреть пароли</source>
        <comment>menu item</comment>
        <translation>&amp;View passwords</translation>
    </message>
    <message>
        <source>В&amp;ыход</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>Помощь</source>
        <translation>Lintaro &amp;Help</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>&amp;About Lintaro</translation>
    </message>
</context>
<context>
    <name>TForm3</name>
    <message>
        <source> Помощь</source>
        <translation>Lintaro Help</translation>
    </message>
    <message>
        <source>генерировать читаемые пароли,  то есть </source>
        <translation>can be read aloud: lower-case letters in</translation>
    </message>
    <message>
        <source>  Файл с паролями    Password.txt </source>
        <translation>press of the Generate button</translation>
    </message>
    <message>
        <source>Назначение:        программа позволяет </source>
        <translation>Purpose: Lintaro makes passwords that</translation>
    </message>
    <message>
        <source>пароли с  чередованием  гласных и  согласных.</source>
        <translation>which vowels and consonants alternate. Each</translation>
    </message>
    <message>
        <source>генерируется   в   директории,   где  расположен    lintaro.exe  после  </source>
        <translation>writes a new list to password.txt in the current folder, in place of the old one.</translation>
    </message>
    <message>
        <source>каждого  нажатия кнопки &quot;генерация&quot;.</source>
        <translation>The View passwords button opens that</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Открыть этот файл  с  паролями  можно, </source>
        <translation>file in the desktop's text viewer.</translation>
    </message>
    <message>
        <source>нажав кнопку  &quot;смотреть пароли&quot;.</source>
        <translation>Only you can read the list (mode 0600).</translation>
    </message>
</context>
<context>
    <name>TRunProgress</name>
    <message>
        <source>Генерация паролей</source>
        <translation>Generating passwords</translation>
    </message>
    <message>
        <source>Формирование файла password.txt…</source>
        <translation>Making password.txt…</translation>
    </message>
    <message>
        <source>Ход генерации</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>lintaro::ErrorDisplay</name>
    <message>
        <source>папка</source>
        <translation>a folder</translation>
    </message>
    <message>
        <source>символическая ссылка</source>
        <translation>a symbolic link</translation>
    </message>
    <message>
        <source>именованный канал (FIFO)</source>
        <translation>a named pipe (FIFO)</translation>
    </message>
    <message>
        <source>сокет</source>
        <translation>a socket</translation>
    </message>
    <message>
        <source>символьное устройство</source>
        <translation>a character device</translation>
    </message>
    <message>
        <source>блочное устройство</source>
        <translation>a block device</translation>
    </message>
    <message>
        <source>файл неизвестного вида</source>
        <translation>a file of unknown kind</translation>
    </message>
    <message>
        <source>это %1, а не обычный файл</source>
        <translation>it is %1, not a regular file</translation>
    </message>
    <message>
        <source>Не удалось записать файл &quot;%1&quot;: %2</source>
        <translation>Cannot write the file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source> (не удалось удалить %1)</source>
        <translation> (could not remove %1)</translation>
    </message>
    <message>
        <source>Длина пароля не может превышать %1 символов</source>
        <translation>A password cannot be longer than %1 letters</translation>
    </message>
    <message>
        <source>Не удалось инициализировать libsodium</source>
        <translation>Cannot initialise libsodium</translation>
    </message>
    <message>
        <source>Системный источник случайных чисел недоступен: %1</source>
        <translation>The system's secure random source is unavailable: %1</translation>
    </message>
    <message>
        <source>Неизвестная ошибка</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>lintaro::RunProgress</name>
    <message>
        <source>Создано паролей: %1 из %2</source>
        <translation>Passwords made: %1 of %2</translation>
    </message>
    <message>
        <source>Запись файла password.txt…</source>
        <translation>Writing password.txt…</translation>
    </message>
    <message>
        <source>Отмена…</source>
        <translation>Cancelling…</translation>
    </message>
</context>
<context>
    <name>lintaro::TAboutBox</name>
    <message>
        <source>Генератор читаемых паролей</source>
        <translation>Readable password generator</translation>
    </message>
</context>
<context>
    <name>lintaro::TForm1</name>
    <message>
        <source>Не удалось открыть файл &quot;password.txt&quot; для просмотра</source>
        <translation>Cannot open &quot;password.txt&quot; for viewing</translation>
    </message>
</context>
</TS>
