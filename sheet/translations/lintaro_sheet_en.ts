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
    <message>
        <source>Имя:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>№ %1</source>
        <translation>No. %1</translation>
    </message>
    <message>
        <source>Страница %1 из %2</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>dd.MM.yyyy</source>
        <translation>yyyy-MM-dd</translation>
    </message>
    <message>
        <source>Смените этот пароль при первом входе</source>
        <translation>Change this password when you first sign in</translation>
    </message>
    <message>
        <source>%1, %2 бит (в худшем случае %3)</source>
        <translation>%1, %2 bits (worst case %3)</translation>
    </message>
    <message>
        <source>%1, %2 бит</source>
        <translation>%1, %2 bits</translation>
    </message>
    <message>
        <source>Пароли Lintaro</source>
        <translation>Lintaro passwords</translation>
    </message>
    <message>
        <source>QR-код карточки № %1 не помещается на неё: в нём %2 байт, это слишком много</source>
        <translation>The QR code of card %1 does not fit on it: at %2 bytes it holds too much</translation>
    </message>
    <message>
        <source>Имя карточки № %1 не помещается на неё даже в две строки шрифтом 7 пт</source>
        <translation>the name of card %1 does not fit on it, even on two lines at 7 pt</translation>
    </message>
    <message>
        <source>Не удалось записать лист: %1</source>
        <translation>Cannot write the sheet: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n паролей</source>
        <translation>
            <numerusform>%n password</numerusform>
            <numerusform>%n passwords</numerusform>
        </translation>
    </message>
    <message>
        <source>Ваш пароль</source>
        <translation>Your password</translation>
    </message>
    <message>
        <source>Логин:</source>
        <translation>Login:</translation>
    </message>
    <message>
        <source>Пароль:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Пароль из предсказуемого списка: он не годится для настоящих секретов</source>
        <translation>A password from a predictable list: it is no good for real secrets</translation>
    </message>
    <message>
        <source>Стойкость пароля: %1 бит (в худшем случае %2)</source>
        <translation>Password strength: %1 bits (worst case %2)</translation>
    </message>
    <message>
        <source>Стойкость пароля: %1 бит</source>
        <translation>Password strength: %1 bits</translation>
    </message>
    <message>
        <source>QR-код страницы № %1 не помещается на неё: в нём %2 байт, это слишком много</source>
        <translation>The QR code of page %1 does not fit on it: at %2 bytes it holds too much</translation>
    </message>
</context>
</TS>
