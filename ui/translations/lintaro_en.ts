<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>QObject</name>
    <message>
        <source>Нечего печатать: файла %1 в текущей папке нет.</source>
        <translation>Nothing to print: there is no file %1 in the current folder.</translation>
    </message>
    <message>
        <source>Нечего печатать: в файле %1 нет паролей.</source>
        <translation>Nothing to print: the file %1 holds no passwords.</translation>
    </message>
</context>
<context>
    <name>TAboutBox</name>
    <message>
        <source>О программе </source>
        <translation>About Lintaro</translation>
    </message>
    <message>
        <source>Веб-страница разработчика</source>
        <translation>The developer&apos;s web page</translation>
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
    <message>
        <source>Печать…</source>
        <translation>&amp;Print…</translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation>Ctrl+P</translation>
    </message>
    <message>
        <source>Пароли для списка имён…</source>
        <translation>Passwords for a &amp;list of names…</translation>
    </message>
    <message>
        <source>Ctrl+U</source>
        <translation>Ctrl+U</translation>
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
        <translation>can be read aloud: lower-case letters in which</translation>
    </message>
    <message>
        <source>  Файл с паролями    Password.txt </source>
        <translation>Generate button writes a new list to</translation>
    </message>
    <message>
        <source>Назначение:        программа позволяет </source>
        <translation>Purpose: Lintaro generates passwords that</translation>
    </message>
    <message>
        <source>пароли с  чередованием  гласных и  согласных.</source>
        <translation>vowels and consonants alternate. Every use of the</translation>
    </message>
    <message>
        <source>генерируется   в   директории,   где  расположен    lintaro.exe  после  </source>
        <translation>password.txt in the current folder, in place of the old one. The View passwords</translation>
    </message>
    <message>
        <source>каждого  нажатия кнопки &quot;генерация&quot;.</source>
        <translation>button opens that file in the desktop&apos;s text</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Открыть этот файл  с  паролями  можно, </source>
        <translation>viewer. Only you can read the list: its mode</translation>
    </message>
    <message>
        <source>нажав кнопку  &quot;смотреть пароли&quot;.</source>
        <translation>is 0600, so no other user can open it.</translation>
    </message>
</context>
<context>
    <name>TNamesDialog</name>
    <message>
        <source>Пароли для списка имён</source>
        <translation>Passwords for a list of names</translation>
    </message>
    <message>
        <source>&amp;Имена, по одному в строке:</source>
        <translation>&amp;Names, one a line:</translation>
    </message>
    <message>
        <source>&amp;Открыть файл имён…</source>
        <translation>&amp;Open a names file…</translation>
    </message>
    <message>
        <source>Открыть фай&amp;л импорта…</source>
        <translation>Open an &amp;import file…</translation>
    </message>
    <message>
        <source>&amp;Длина пароля в символах 1-30</source>
        <translation>&amp;Letters per password, 1-30</translation>
    </message>
    <message>
        <source>Загла&amp;вная буква</source>
        <translation>A c&amp;apital letter</translation>
    </message>
    <message>
        <source>&amp;Цифра</source>
        <translation>A &amp;digit</translation>
    </message>
    <message>
        <source>Си&amp;мвол</source>
        <translation>A s&amp;ymbol</translation>
    </message>
    <message>
        <source>&amp;Группы букв по</source>
        <translation>Letters in &amp;groups of</translation>
    </message>
    <message>
        <source>Букв в группе</source>
        <translation>Letters per group</translation>
    </message>
    <message>
        <source>С&amp;тойкость пароля:</source>
        <translation>Password s&amp;trength:</translation>
    </message>
    <message>
        <source>Стойкость пароля</source>
        <translation>Password strength</translation>
    </message>
    <message>
        <source>&amp;Создать</source>
        <translation>&amp;Create</translation>
    </message>
    <message>
        <source>Имена и пароли</source>
        <translation>Names and passwords</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Логин</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Со&amp;хранить…</source>
        <translation>&amp;Save…</translation>
    </message>
    <message>
        <source>&amp;Печать…</source>
        <translation>&amp;Print…</translation>
    </message>
    <message>
        <source>&amp;Закрыть</source>
        <translation>Clos&amp;e</translation>
    </message>
    <message>
        <source>&amp;Без нежелательных слов</source>
        <translation>No &amp;unwanted words</translation>
    </message>
    <message>
        <source>Сохранить для се&amp;рвера…</source>
        <translation>Save for the se&amp;rver…</translation>
    </message>
    <message>
        <source>Сохранить по &amp;файлу на человека…</source>
        <translation>Save a &amp;file for each person…</translation>
    </message>
    <message>
        <source>Замет&amp;ка на каждом листе, до трёх строк (например, где войти):</source>
        <translation>Note on every page, up to three lines (&amp;where to sign in, for example):</translation>
    </message>
    <message>
        <source>Сме&amp;нить при первом входе</source>
        <translation>C&amp;hange at first sign-in</translation>
    </message>
</context>
<context>
    <name>TProgressDialog</name>
    <message>
        <source>Генерация паролей</source>
        <translation>Generating passwords</translation>
    </message>
    <message>
        <source>Печать паролей</source>
        <translation>Print passwords</translation>
    </message>
    <message>
        <source>Формирование файла password.txt…</source>
        <translation>Making password.txt…</translation>
    </message>
    <message>
        <source>Подготовка страниц…</source>
        <translation>Preparing the pages…</translation>
    </message>
    <message>
        <source>Ход генерации</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Ход подготовки страниц</source>
        <translation>Page preparation progress</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Пароли для списка имён</source>
        <translation>Passwords for a list of names</translation>
    </message>
    <message>
        <source>Создание паролей для списка имён…</source>
        <translation>Making the passwords for the list of names…</translation>
    </message>
    <message>
        <source>Хеширование паролей для сервера…</source>
        <translation>Hashing the passwords for the server…</translation>
    </message>
    <message>
        <source>Ход хеширования</source>
        <translation>Hashing progress</translation>
    </message>
</context>
<context>
    <name>TServerSaveDialog</name>
    <message>
        <source>Сохранить для сервера</source>
        <translation>Save for the server</translation>
    </message>
    <message>
        <source>Формат:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>chpasswd -e (учётные записи Linux)</source>
        <translation>chpasswd -e (Linux accounts)</translation>
    </message>
    <message>
        <source>База LDAP (DN):</source>
        <translation>LDAP base (DN):</translation>
    </message>
    <message>
        <source>Метод хеширования:</source>
        <translation>Hashing method:</translation>
    </message>
</context>
<context>
    <name>TSheetPreview</name>
    <message>
        <source>Печать паролей</source>
        <translation>Print passwords</translation>
    </message>
    <message>
        <source>Сохранить в PDF…</source>
        <translation>Save as PDF…</translation>
    </message>
    <message>
        <source>Сохранить лист с паролями в файл PDF (Ctrl+S)</source>
        <translation>Save the sheet of passwords as a PDF file (Ctrl+S)</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Масштаб</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Номер страницы</source>
        <translation>Page number</translation>
    </message>
    <message>
        <source>Другие кнопки</source>
        <translation>More buttons</translation>
    </message>
    <message>
        <source>Печать и сохранение</source>
        <translation>Print and save</translation>
    </message>
    <message>
        <source>Вид листа</source>
        <translation>Layout of the sheet</translation>
    </message>
    <message>
        <source>Карточки</source>
        <translation>Cards</translation>
    </message>
    <message>
        <source>Письма, по странице на человека</source>
        <translation>Letters, a page for each person</translation>
    </message>
    <message>
        <source>Чеки шириной 80 мм</source>
        <translation>Receipts 80 mm wide</translation>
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
        <source>Список слов оставляет лишь %1% паролей длины %2; должна остаться хотя бы половина</source>
        <translation>The word list leaves only %1% of the passwords of length %2; at least half must remain</translation>
    </message>
    <message>
        <source>Не удалось инициализировать libsodium</source>
        <translation>Cannot initialise libsodium</translation>
    </message>
    <message>
        <source>Системный источник случайных чисел недоступен: %1</source>
        <translation>The system&apos;s secure random source is unavailable: %1</translation>
    </message>
    <message>
        <source>Неизвестная ошибка</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Не удалось защитить временный файл для &quot;%1&quot;: одновременно записывается слишком много списков</source>
        <translation>Cannot protect the temporary file of &quot;%1&quot;: too many lists are being written at once</translation>
    </message>
    <message>
        <source>Не удалось защитить временный файл для &quot;%1&quot;: его имя слишком длинное</source>
        <translation>Cannot protect the temporary file of &quot;%1&quot;: its name is too long</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл &quot;%1&quot;: %2</source>
        <translation>Cannot read the file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>не в кодировке UTF-8</source>
        <translation>is not UTF-8</translation>
    </message>
    <message>
        <source>содержит управляющий символ</source>
        <translation>holds a control character</translation>
    </message>
    <message>
        <source>содержит разделитель строк или абзацев или знак направления письма</source>
        <translation>holds a line or paragraph separator or a direction control</translation>
    </message>
    <message>
        <source>содержит «:», которого не может быть в списке chpasswd</source>
        <translation>holds a “:”, which a chpasswd list cannot carry</translation>
    </message>
    <message>
        <source>содержит «:», которого не может быть в списке htpasswd</source>
        <translation>holds a “:”, which an htpasswd list cannot carry</translation>
    </message>
    <message>
        <source>начинается с «%1», и электронная таблица прочтёт ячейку CSV как формулу</source>
        <translation>begins with “%1”, which makes a formula when a spreadsheet opens the CSV list</translation>
    </message>
    <message>
        <source>повторяется (впервые в строке %1)</source>
        <translation>is given twice (first on line %1)</translation>
    </message>
    <message>
        <source>содержит невидимый символ %1</source>
        <translation>holds the invisible character %1</translation>
    </message>
    <message>
        <source>начинается с «#», и в списке htpasswd его строка станет комментарием</source>
        <translation>begins with “#”, which makes a comment of its line in an htpasswd list</translation>
    </message>
    <message>
        <source>не помещается на карточке даже в две строки шрифтом 7 пт</source>
        <translation>does not fit on a card, even on two lines at 7 pt</translation>
    </message>
    <message>
        <source>Строка %1: имя &quot;%2&quot; %3</source>
        <translation>Line %1: the name &quot;%2&quot; %3</translation>
    </message>
    <message>
        <source>Пароль с заглавной буквой должен быть не короче %1 символов</source>
        <translation>A password with a capital needs at least %1 letters</translation>
    </message>
    <message>
        <source>список имён больше %1 МиБ</source>
        <translation>the list of names is larger than %1 MiB</translation>
    </message>
    <message>
        <source>База LDAP &quot;%1&quot; не является различающимся именем (DN) в записи RFC 4514</source>
        <translation>The LDAP base &quot;%1&quot; is not a distinguished name as RFC 4514 writes one</translation>
    </message>
    <message>
        <source>Не удалось вычислить хеш пароля: %1</source>
        <translation>Cannot hash a password: %1</translation>
    </message>
    <message>
        <source>нет столбца %1</source>
        <translation>no column %1</translation>
    </message>
    <message>
        <source> (в нём нет строки заголовков)</source>
        <translation> (it has no header line)</translation>
    </message>
    <message>
        <source>%1; его столбцы: %2</source>
        <translation>%1; its columns are %2</translation>
    </message>
    <message>
        <source>нет столбца пароля</source>
        <translation>no password column</translation>
    </message>
    <message>
        <source>нет столбца логина</source>
        <translation>no login column</translation>
    </message>
    <message>
        <source>нет столбца имени</source>
        <translation>no name column</translation>
    </message>
    <message>
        <source>здесь начинается ячейка в кавычках, которая нигде не закрыта</source>
        <translation>a quoted cell begins here and is never closed</translation>
    </message>
    <message>
        <source>указана функция хеширования %1, и пароль здесь прочтут как хеш</source>
        <translation>the row names the hash function %1, so a password there would be read as a hash</translation>
    </message>
    <message>
        <source>нет ни пароля, ни логина, которому его дать</source>
        <translation>the row has no password and no login to give one to</translation>
    </message>
    <message>
        <source>в строке больше ячеек, чем в заголовке, и столбец %1 не добавить после них</source>
        <translation>the row has more cells than the header, so the column %1 cannot be added after them</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot;: %2</source>
        <translation>File &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot;, строка %2: %3</source>
        <translation>File &quot;%1&quot;, line %2: %3</translation>
    </message>
    <message>
        <source>Политика входа &quot;%1&quot; требует пароль не короче %2 символов, а не %3</source>
        <translation>The sign-in policy &quot;%1&quot; needs passwords of %2 letters or more, not %3</translation>
    </message>
</context>
<context>
    <name>lintaro::NamesDialog</name>
    <message>
        <source>с заглавной буквой — не короче %1 символов</source>
        <translation>with a capital, at least %1 letters</translation>
    </message>
    <message>
        <source>%1 бит (в худшем случае %2)</source>
        <translation>%1 bits (worst case %2)</translation>
    </message>
    <message>
        <source>Открыть файл имён</source>
        <translation>Open a names file</translation>
    </message>
    <message>
        <source>Текстовые файлы (*.txt);;Все файлы (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>Открыть файл импорта</source>
        <translation>Open an import file</translation>
    </message>
    <message>
        <source>Файлы CSV (*.csv *.txt);;Все файлы (*)</source>
        <translation>CSV files (*.csv *.txt);;All files (*)</translation>
    </message>
    <message>
        <source>В файле &quot;%1&quot; нет строк с пустым паролем</source>
        <translation>The file &quot;%1&quot; has no row with an empty password</translation>
    </message>
    <message>
        <source>Сохранить файл импорта</source>
        <translation>Save the import file</translation>
    </message>
    <message>
        <source>по правилам %1 — не короче %2 символов</source>
        <translation>under the %1 rules, at least %2 letters</translation>
    </message>
    <message>
        <source>%1 бит (в худшем случае %2) по правилам %3</source>
        <translation>%1 bits (worst case %2) under the %3 rules</translation>
    </message>
    <message>
        <source>не меньше %1 бит (в худшем случае не меньше %2) по правилам %3, оценка для строки %4</source>
        <translation>at least %1 bits (worst case at least %2) under the %3 rules, a bound for line %4</translation>
    </message>
    <message>
        <source>Нет имён: вставьте их по одному в строке или откройте файл имён</source>
        <translation>No names: paste them, one a line, or open a names file</translation>
    </message>
    <message>
        <source>Список CSV (*.csv)</source>
        <translation>CSV list (*.csv)</translation>
    </message>
    <message>
        <source>Строки для chpasswd (*.txt)</source>
        <translation>chpasswd lines (*.txt)</translation>
    </message>
    <message>
        <source>Сохранить пароли</source>
        <translation>Save the passwords</translation>
    </message>
    <message>
        <source>Файл htpasswd (*)</source>
        <translation>htpasswd file (*)</translation>
    </message>
    <message>
        <source>Записи LDIF (*.ldif)</source>
        <translation>LDIF records (*.ldif)</translation>
    </message>
    <message>
        <source>Строки для chpasswd -e (*.txt)</source>
        <translation>Lines for chpasswd -e (*.txt)</translation>
    </message>
    <message>
        <source>Сохранить для сервера</source>
        <translation>Save for the server</translation>
    </message>
    <message>
        <source>Закрыть окно? Пароли, которые ещё не сохранены, пропадут.</source>
        <translation>Close the window? The passwords that have not been saved yet will be lost.</translation>
    </message>
    <message>
        <source>Заменить пароли, которые ещё не сохранены?</source>
        <translation>Replace the passwords that have not been saved yet?</translation>
    </message>
    <message>
        <source>Заметка должна быть не длиннее трёх строк и 300 знаков, без табуляций и других управляющих знаков</source>
        <translation>The note must have at most three lines and 300 characters, with no tabs or other control characters</translation>
    </message>
    <message>
        <source>Новая папка для файлов PDF</source>
        <translation>A new folder for the PDF files</translation>
    </message>
</context>
<context>
    <name>lintaro::ProgressDialog</name>
    <message>
        <source>Отмена…</source>
        <translation>Cancelling…</translation>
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
        <source>Хешировано паролей: %1 из %2</source>
        <translation>Passwords hashed: %1 of %2</translation>
    </message>
</context>
<context>
    <name>lintaro::ServerSaveDialog</name>
    <message>
        <source>htpasswd не хранит отметку о смене пароля: снимите флажок «Сменить при первом входе»</source>
        <translation>htpasswd keeps no mark for a password to be changed: untick “Change at first sign-in”</translation>
    </message>
    <message>
        <source>Active Directory не примет эти пароли: создайте их с заглавной буквой и цифрой, от 7 букв</source>
        <translation>Active Directory refuses these passwords: make them with a capital and a digit, 7 letters or more</translation>
    </message>
</context>
<context>
    <name>lintaro::SheetPreview</name>
    <message>
        <source>%1: на экране первые %2 из %3 страниц</source>
        <translation>%1: the first %2 of %3 pages on screen</translation>
    </message>
    <message>
        <source>Не удалось подготовить страницы</source>
        <translation>Cannot prepare the pages</translation>
    </message>
    <message>
        <source>Не удалось начать печать на принтере &quot;%1&quot;</source>
        <translation>Cannot start printing on the printer &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Сохранить в PDF</source>
        <translation>Save as PDF</translation>
    </message>
    <message>
        <source>Файлы PDF (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
</context>
<context>
    <name>lintaro::SheetProgress</name>
    <message>
        <source>Страница %1 из %2</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>Запись файла %1…</source>
        <translation>Writing %1…</translation>
    </message>
    <message>
        <source>Чтение файла %1…</source>
        <translation>Reading %1…</translation>
    </message>
    <message>
        <source>Прочитано %1 из %2 МиБ</source>
        <translation>Read %1 of %2 MiB</translation>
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
