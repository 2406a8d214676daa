/*
 * Holds the setup's built-in interface texts, an English set of texts, and the code that looks
 * texts up and fills them in. One process-wide current resource module, guarded by a mutex,
 * decides which texts are shown. Most lookups try the current module first and then the built-in
 * one, so a partial module still yields a text for every built-in id. LoadUiStringInUiLanguage is
 * the exception: it uses only tables in the current module's language. FormatUiText is a small
 * printf-like formatter whose arguments are strings or 64-bit numbers. Setting a module also calls
 * a listener with the new module.
 */
#include "ui_strings.h"

#include "setup_utf8.h"
#include "shown_text.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>

namespace krv::setup {

namespace {

// Turns an errno value into the string id under which its text is stored, through
// ui_text::ErrorTextId. Both tables key their errno entries this way, so a lookup built the same
// way finds them.
constexpr uint32_t SystemError(int code) {
    return ui_text::ErrorTextId(static_cast<uint32_t>(code));
}

// The program's own string table. Where the setup has always shown a text,
// that text is kept as it was (typos included); the others are ours.
const std::map<uint32_t, std::string> &BuiltinStrings() {
    // Built once on the first call, as a C++ function-local static, and then only read. Texts with
    // %s or %d are format strings for FormatUiText; other modules that replace them must take the
    // same arguments in the same order. The folder entries are a base id plus an offset of 1 to 5.
    // The same offset picks a refusal reason and its matching fix in each group. For example,
    // offset 1 is the symbolic-link reason in kFolderRefusalReasons and the symbolic-link fix in
    // both fix groups.
    static const std::map<uint32_t, std::string> table = {
        // Package and installer results.
        {129, "Этот архив повреждён."},
        {130, "Этот архив имеет неверную версию."},
        {131, "Не удаётся запустить Установщик Windows."},
        {132, "При чтении файла возникла ошибка."},
        {133, "При извлечении возникла ошибка."},
        {135, "%s requires Windows Installer %s or later. Please update Windows Installer and run "
              "the setup again."},
        {138, "Проверка целостности (MD5)..."},
        {139, "Повреждённый файл (неверная подпись MD5). Файл удалён."},
        {140, "Параметры %s"},
        {141, "Извлечение основных файлов приложения..."},
        // Column titles and actions of the prerequisite pages.
        {142, "Ссылка"},
        {143, "Состояние"},
        {144, "Командная строка:\n%s [параметры]\nпараметры:\n"
              "/? или /help\t\tэта справка\n"
              "/extract [папка]\t\tизвлечь файлы пакета\n"
              "/originalPath путь\tпуть исходного файла установки\n"
              "/extractlzma\t\tизвлечь основной пакет\n"
              "/deletelzma\t\tудалить извлечённый основной пакет\n"
              "/exenoui\t\t\tустановка без интерфейса\n"
              "/exebasicui\t\tустановка с простым интерфейсом\n"
              "/exefullui\t\tустановка с полным интерфейсом\n"
              "/exelang код\t\tязык установки\n"
              "/listlangs\t\tсписок языков установки\n"
              "/exelog [файл]\t\tвести журнал установки\n"
              "/groupsextract список\tизвлечь группы по номерам (101;102;)\n"
              "/callbackid номер\tидентификатор вызывающего процесса\n"
              "/out папка\t\tпапка для извлечения групп\n"
              "/username, /proxyusername имя\tимя пользователя прокси\n"
              "/password, /proxypassword пароль\tпароль прокси\n"
              "/exenoupdates\t\tне искать обновления\n"
              "/aespassword пароль\tпароль пакета\n"
              "/prereqs список\t\tустанавливаемые компоненты\n"
              "/noprereqs\t\tне устанавливать компоненты\n"
              "Остальные параметры передаются Установщику Windows."},
        {145, "Имя"},
        {146, "Действие"},
        {147, "Пропустить"},
        {148, "Загрузить"},
        {149, "Установить"},
        {151, "Не найдено"},
        {152, "Открыть сайт"},
        {153, "Запуск %s..."},
        {154, "Нажмите кнопку Далее для загрузки необходимых программ."},
        {155, "Нажмите кнопку Далее для установки необходимых программ."},
        {156, "Нажмите кнопку Далее для открытия сайтов необходимых программ."},
        {157, "Нажмите кнопку Завершить для установки главного приложения."},
        {158, "Пауза"},
        {159, "Продолжить"},
        {160, "Требуется: любая."},
        {161, "Установка %s"},
        {162, "Требуется: %s или ниже."},
        {163, "Требуется: %s или выше."},
        {164, "Требуется: между %s и %s."},
        {165, " Найдено: ничего."},
        {166, " Найдено: %s."},
        {167, "Версия"},
        {168, "Данный компонент обязателен. Он обязан быть установлен, и пометка с него не может "
              "быть снята."},
        {169, "Имя"},
        {170, "Нажмите кнопку Завершить, когда закончите и будете готовы устанавливать %s. "},
        {171, "Нажмите кнопку Далее для установки необходимых программ."},
        {172, "Состояние"},
        {173, "Ожидание"},
        {174, "Установка..."},
        {175, "Установлено"},
        {176, "Ошибка: %s"},
        {177, "Установка %s из: %s"},
        {178, "Некоторые программы не могут быть установлены. Нажмите Назад для возврата к списку "
              "требований."},
        {179, "После запуска всех пакетов некоторые необходимые программы всё ещё отсутствуют. "
              "Нажмите Назад для "
              "возврата к списку требований."},
        {180, "Все необходимые программы успешно установлены. Нажмите Завершить для установки "
              "главного приложения."},
        {182, "Требование"},
        {183, "Некоторые программы не удалось загрузить. Попробуйте снова, или исключите их из "
              "списка требований."},
        {184, "Ожидание"},
        {185, "Завершено"},
        {186, "Неверный размер"},
        {188, "Некоторые необходимые программы всё ещё отсутствуют. Попробуйте снова, или уберите "
              "их из списка "
              "требований."},
        {189, "%d ч %d мин при %s/с"},
        {190, "%d мин %d с при %s/с"},
        {191, "%d с при %s/с"},
        {192, "Размер"},
        {193, "Приостановлено"},
        {194, "Выполнение: %d%% (%s из %s)"},
        {195, "Загрузка: %s %d%%  (%s of %s)"},
        {196, "Загрузка завершена"},
        {198, "Открытие %s..."},
        {199, "Загрузка %s"},
        {200, "Извлечение файлов из архива..."},
        {201, "Извлечение файла в %s"},
        {202, "Файл %s не может быть извлечён. Сообщение об ошибке: %s"},
        {203, "Для извлечения из файлов JAR должна быть установлена Среда исполнения Java версии "
              "1.5 или более "
              "поздней."},
        {204, "Уже запущена другая копия установки."},
        {205, " Найдена подходящая версия."},
        // Launch conditions: product name, then the setting's text.
        {206, "%s невозможно установить на %s."},
        {207, "%s cannot be installed on the following Windows versions: %s."},
        {208, "%s невозможно установить на системах с Internet Explorer версии, меньшей, чем %s."},
        {209, "%s невозможно установить на системах с Internet Information Services, версии, "
              "меньшей, чем %s."},
        {210, "%s невозможно установить на системах, имеющих разрешение экрана менее %s."},
        {211, "%s невозможно установить на системах, имеющих глубину цвета экрана менее %s бит."},
        {212, "%s невозможно установить на системах, имеющих объём физической памяти менее %s МБ."},
        {213, "%s невозможно установить на системах с .NET Framework версии, меньшей, чем %s."},
        {214, "%s требует административных полномочий для установки."},
        {215, "Ошибка: %s"},
        {216, "Для завершения установки необходимых программ компьютер необходимо перезагрузить. "
              "Перезагрузить сейчас?"},
        {217, "Требуется перезагрузка"},
        {218, "Извлечение файла:%s"},
        {219, "Недостаточно места в папке:%s\r\nПожалуйста, освободите место и нажмите Повторить, "
              "или нажмите "
              "Отменить, чтобы прервать установку."},
        {220, "Подготовка..."},
        {221, "%s невозможно установить на системах с Adobe Reader версии, меньшей, чем %s."},
        {222, "Языки %s"},
        {223, "Поиск необходимых компонентов..."},
        {224, "%s невозможно установить на системах с JRE версии, меньшей, чем %s."},
        {225, "%s невозможно установить на системах с DirectX версии, меньшей, чем %s."},
        {226, "%s для установки требует активного соединения с Интернет. Пожалуйста, проверьте "
              "конфигурацию вашей "
              "сети и настройки прокси."},
        {227, "%s cannot be installed on systems without %s 2003 or higher."},
        {228, "%s cannot be installed on systems without %s 2007 or higher."},
        {229, "Путь для установки"},
        {230, "Имя продукта"},
        {231, "Вопрос"},
        {232, "Будет выполнено обновление выбранного экземпляра. Продолжить?"},
        {234, "%s is already installed on this computer. Install a new instance, or choose an "
              "installed instance "
              "to maintain."},
        {235, "Продукт %s не может быть установлен на системах с версией XNA Framework меньше %s."},
        {236, "Проверка условий запуска..."},
        {237, "Продукт %s не может быть установлен на системах с версией JDK меньше %s."},
        {238, "Продукт %s не может быть установлен на системах без %s."},
        {239, "Продукт %s не может быть установлен на системах без %s или выше."},
        {241, "%s cannot be installed on systems without %s 2003 Primary Interop Assembly."},
        {242, "%s cannot be installed on systems without %s 2007 Primary Interop Assembly."},
        {243, "Продукт %s не может быть установлен на системах без %s."},
        {244, "%s cannot be installed on systems without %s 2010 or higher."},
        {247, "Cannot acces URL: %s"},
        {248, "%s cannot be installed on systems without %s 2010 Primary Interop Assembly."},
        {249, "Продукт %s не может быть установлен на системах без %s."},
        {253, "Failed"},
        {255, "%s cannot be installed on systems without %s Primary Interop Assembly."},
        {256, "There is a newer version of %s (%s).\r\nWould you like to download and install it?"},
        {257, "Checking for a newer version..."},
        {258, "Failed to download newer version (Error: %s). Would you like to retry or proceed "
              "and install current "
              "version?"},
        {259, "Cannot read the file %s: %s"},
        {260, "Cannot write the file %s: %s"},
        {261, "Instance"},
        {262, "Default"},
        {263, "Version"},
        {265, "\r\nA reboot was initiated. Application will close automatically."},
        {266, "Deleting extracted files..."},
        // Texts of our own, beyond the program's table.
        {ui_text::kErrorCaption, "Ошибка"},
        {ui_text::kRebootFailed, "\r\nНе удалось перезагрузить компьютер. Перезагрузите его "
                                 "вручную; установка продолжится после перезагрузки."},
        {ui_text::kNoPackage,
         "В программе нет пакета установки:\n%s\n(его не дописали, или файл обрезан): "
         "устанавливать нечего.\n"
         "Пакет собирает ./scripts/package.sh (dist/TelmarSetup2.3) или "
         "krv-package-builder."},
        {ui_text::kDownloadProgressUnknownSize, "Загрузка: %s (%s)"},
        {ui_text::kSpeedOnly, "%s/с"},
        // The texts of the error codes downloads and launches end with.
        {12001, "Невозможно создать больше дескрипторов."},
        {12002, "Время ожидания операции истекло."},
        {12003, "Сервер вернул расширенную ошибку."},
        {12004, "Произошла внутренняя ошибка."},
        {12005, "Неверный адрес URL."},
        {12006, "Схема адреса URL не распознана или не поддерживается."},
        {12007, "Не удалось разрешить имя сервера."},
        {12013, "Неверное имя пользователя."},
        {12014, "Неверный пароль."},
        {12015, "Запрос на вход отклонён."},
        {12017, "Операция отменена."},
        {12029, "Не удалось установить соединение с сервером."},
        {12030, "Соединение с сервером было прервано."},
        {12031, "Соединение с сервером было сброшено."},
        {12037, "Дата в сертификате неверна или срок его действия истёк."},
        {12038, "Имя узла в сертификате неверно или не совпадает."},
        {12044, "Сервер запрашивает проверку подлинности клиента."},
        {12045, "Центр сертификации неверен или недействителен."},
        {12111, "Операция FTP не завершена: сеанс был прерван."},
        {12150, "Запрошенный заголовок не найден."},
        {12152, "Сервер вернул неверный или нераспознанный ответ."},
        {12156, "Перенаправление не удалось: слишком много перенаправлений или смена схемы."},
        {12157, "Ошибка в поддержке защищённого канала."},
        {12163, "Подключение к Интернету потеряно."},
        {0xE0000005, "Из адреса URL не удалось составить имя локального файла."},
        {0xE0000008, "Загрузка отменена."},
        {0xE000000F, "Передача по FTP закончилась до получения всего файла."},
        {0xE0000010, "Сервер не может продолжить частично загруженный файл."},
        {0xE0000012, "Сервер запрашивает имя пользователя и пароль."},
        {0xE0000013, "Файл на сервере не изменился."},
        {0xE0000016, "Сервер отказал в доступе к файлу."},
        {0xE0000018, "Файл не найден на сервере."},
        {0xE0000019, "Сервер ответил ошибкой вместо файла."},
        {SystemError(EPERM), "Операция не позволена"},
        {SystemError(ENOENT), "Нет такого файла или каталога"},
        {SystemError(EINTR), "Прерван системный вызов"},
        {SystemError(EIO), "Ошибка ввода/вывода"},
        {SystemError(E2BIG), "Слишком длинный список аргументов"},
        {SystemError(ENOEXEC), "Ошибка формата выполняемого файла"},
        {SystemError(ENOMEM), "Невозможно выделить память"},
        {SystemError(EACCES), "Отказано в доступе"},
        {SystemError(EEXIST), "Файл существует"},
        {SystemError(ENOTDIR), "Это не каталог"},
        {SystemError(EISDIR), "Это каталог"},
        {SystemError(EMFILE), "Слишком много открытых файлов"},
        {SystemError(ETXTBSY), "Текстовый файл занят"},
        {SystemError(EFBIG), "Файл слишком велик"},
        {SystemError(ENOSPC), "На устройстве не осталось свободного места"},
        {SystemError(EROFS), "Файловая система доступна только для чтения"},
        {SystemError(ENAMETOOLONG), "Слишком длинное имя файла"},
        {SystemError(ELOOP), "Слишком много уровней символьных ссылок"},
        {SystemError(EDQUOT), "Превышена дисковая квота"},
        {ui_text::kInstallerInstalling, "Установка %s"},
        {ui_text::kInstallerRepairing, "Восстановление %s"},
        {ui_text::kInstallerRemoving, "Удаление %s"},
        {ui_text::kInstallerFile, "Файл: %s"},
        {ui_text::kInstallerInstalled, "Продукт %s успешно установлен."},
        {ui_text::kInstallerRepaired, "Продукт %s успешно восстановлен."},
        {ui_text::kInstallerRemoved, "Продукт %s успешно удалён."},
        {ui_text::kInstallerNoChange, "Продукт %s уже установлен; изменять нечего."},
        {ui_text::kInstallerInstallFailed, "Не удалось установить %s."},
        {ui_text::kInstallerRepairFailed, "Не удалось восстановить %s."},
        {ui_text::kInstallerRemoveFailed, "Не удалось удалить %s."},
        {ui_text::kInstallerRestart, "Чтобы завершить работу, перезагрузите компьютер."},
        {ui_text::kInstallerCancelled, "Работа прервана пользователем; изменения отменены."},
        {ui_text::kInstallerFatal, "Во время работы произошла неустранимая ошибка."},
        {ui_text::kInstallerNotInstalled, "Этот продукт не установлен."},
        {ui_text::kInstallerBusy,
         "Уже выполняется другая установка. Дождитесь её завершения и повторите попытку."},
        {ui_text::kInstallerNoPackage, "Не удалось открыть пакет установки."},
        {ui_text::kInstallerNoTransform, "Не удалось применить преобразование пакета."},
        {ui_text::kInstallerOtherVersion, "Уже установлена другая версия этого продукта."},
        {ui_text::kInstallerErrorCode, "Код ошибки: %d."},
        {ui_text::kInstallerLog, "Подробности в журнале: %s"},
        {ui_text::kCredentialsNeeded, "Сервер %s запрашивает имя пользователя и пароль."},
        {ui_text::kCredentialsServerSays, " Сервер сообщает: %s"},
        {ui_text::kCredentialsUser, "Имя пользователя:"},
        {ui_text::kCredentialsPassword, "Пароль:"},
        {ui_text::kCredentialsRemember, "Запомнить учётные данные"},
        {ui_text::kFolderRefusedDownload, "Папка %s %s; в неё ничего не загружается. %s"},
        {ui_text::kFolderRefusedExtract, "Папка %s %s; в неё ничего не извлекается. %s"},
        {ui_text::kLockFileRefused,
         "Файл блокировки %s %s; программа установки не ждёт его и ничего не загружает в его "
         "папку. Удалите этот файл или укажите для пакета папку загрузки, в которую можете писать "
         "только вы."},
        {ui_text::kLockNotRegularFile, "не является обычным файлом"},
        {ui_text::kLockSecondName, "имеет другое имя в другом месте (жёсткая ссылка)"},
        {ui_text::kLockFolderShared, "лежит в папке, которую может изменить другой пользователь"},
        {ui_text::kFolderRefusalReasons + 1, "является символьной ссылкой"},
        {ui_text::kFolderRefusalReasons + 2, "не является папкой"},
        {ui_text::kFolderRefusalReasons + 3, "принадлежит другому пользователю"},
        {ui_text::kFolderRefusalReasons + 4, "доступна для записи другим пользователям"},
        {ui_text::kFolderRefusalReasons + 5,
         "доступна для записи своей группе, а та принадлежит не только её владельцу"},
        {ui_text::kFolderFixesAbove + 1,
         "Укажите папку, на которую она указывает, или выберите другое место."},
        {ui_text::kFolderFixesAbove + 2, "Выберите другое место."},
        {ui_text::kFolderFixesAbove + 3,
         "Выберите другое место или запустите установку от имени владельца этой папки."},
        {ui_text::kFolderFixesAbove + 4,
         "Выберите другое место, в которое не могут писать другие пользователи."},
        {ui_text::kFolderFixesAbove + 5,
         "Выберите другое место, в которое не могут писать другие пользователи."},
        {ui_text::kFolderFixesSetupMakes + 1,
         "Удалите эту ссылку (программа установки создаст папку, закрытую для других) или "
         "укажите папку, на которую она указывает."},
        {ui_text::kFolderFixesSetupMakes + 2,
         "Удалите то, что там находится (программа установки создаст папку, закрытую для "
         "других)."},
        {ui_text::kFolderFixesSetupMakes + 3,
         "Удалите эту папку (программа установки создаст её заново, закрытой для других) или "
         "передайте её root или этому пользователю."},
        {ui_text::kFolderFixesSetupMakes + 4,
         "Удалите эту папку (программа установки создаст её заново, закрытой для других) или "
         "сделайте её доступной для записи только владельцу."},
        {ui_text::kFolderFixesSetupMakes + 5,
         "Удалите эту папку (программа установки создаст её заново, закрытой для других) или "
         "сделайте её доступной для записи только владельцу."},
    };
    // Returns a reference to the static map, which lives until the program ends.
    return table;
}

// The English table, for users who choose English: only the texts that
// differ from the program's own (the others fall back to those); every text
// takes the same arguments in the same order.
const std::map<uint32_t, std::string> &EnglishStrings() {
    // Ids missing here, such as 207, 227 or the folder-refusal texts, are not empty for
    // LoadUiString. It falls back to the built-in table, so with English chosen,
    // kLockNotRegularFile still comes back in Russian. LoadUiStringInUiLanguage has no such
    // fallback and returns empty text for them instead.
    static const std::map<uint32_t, std::string> table = {
        {129, "This archive is corrupt."},
        {130, "This archive has a wrong version."},
        {131, "Windows Installer cannot be started."},
        {132, "An error occurred while reading the file."},
        {133, "An error occurred during extraction."},
        {138, "Checking integrity (MD5)..."},
        {139, "Corrupt file (wrong MD5 signature). The file was deleted."},
        {140, "%s options"},
        {141, "Extracting the main application files..."},
        {142, "Link"},
        {143, "State"},
        {144, "Command line:\n%s [options]\noptions:\n"
              "/? or /help\t\tthis help\n"
              "/extract [folder]\t\textract the package files\n"
              "/originalPath path\tpath of the original setup file\n"
              "/extractlzma\t\textract the main package\n"
              "/deletelzma\t\tdelete the extracted main package\n"
              "/exenoui\t\t\tinstall without a user interface\n"
              "/exebasicui\t\tinstall with a basic user interface\n"
              "/exefullui\t\tinstall with the full user interface\n"
              "/exelang code\t\tsetup language\n"
              "/listlangs\t\tlist the setup languages\n"
              "/exelog [file]\t\twrite a setup log\n"
              "/groupsextract list\textract the groups of these ids (101;102;)\n"
              "/callbackid number\tidentifier of the calling process\n"
              "/out folder\t\tfolder for extracted groups\n"
              "/username, /proxyusername name\tproxy user name\n"
              "/password, /proxypassword password\tproxy password\n"
              "/exenoupdates\t\tdo not look for updates\n"
              "/aespassword password\tpackage password\n"
              "/prereqs list\t\trequired programs to install\n"
              "/noprereqs\t\tdo not install required programs\n"
              "Other options are passed to Windows Installer."},
        {145, "Name"},
        {146, "Action"},
        {147, "Skip"},
        {148, "Download"},
        {149, "Install"},
        {151, "Not found"},
        {152, "Open web site"},
        {153, "Running %s..."},
        {154, "Click Next to download the required programs."},
        {155, "Click Next to install the required programs."},
        {156, "Click Next to open the web sites of the required programs."},
        {157, "Click Finish to install the main application."},
        {158, "Pause"},
        {159, "Resume"},
        {160, "Required: any."},
        {161, "%s Setup"},
        {162, "Required: %s or lower."},
        {163, "Required: %s or higher."},
        {164, "Required: between %s and %s."},
        {165, " Found: nothing."},
        {166, " Found: %s."},
        {167, "Version"},
        {168, "This component is mandatory. It must be installed and cannot be unchecked."},
        {169, "Name"},
        {170, "Click Finish when you are done and ready to install %s. "},
        {171, "Click Next to install the required programs."},
        {172, "State"},
        {173, "Waiting"},
        {174, "Installing..."},
        {175, "Installed"},
        {176, "Error: %s"},
        {177, "Installing %s from: %s"},
        {178, "Some programs could not be installed. Click Back to return to the list of required "
              "programs."},
        {179, "After all packages ran, some required programs are still missing. Click Back to "
              "return to the list of "
              "required programs."},
        {180, "All required programs were installed successfully. Click Finish to install the main "
              "application."},
        {182, "Requirement"},
        {183, "Some programs could not be downloaded. Try again, or remove them from the list of "
              "required programs."},
        {184, "Waiting"},
        {185, "Completed"},
        {186, "Wrong size"},
        {188, "Some required programs are still missing. Try again, or remove them from the list "
              "of required "
              "programs."},
        {189, "%d h %d min at %s/s"},
        {190, "%d min %d s at %s/s"},
        {191, "%d s at %s/s"},
        {192, "Size"},
        {193, "Paused"},
        {194, "Progress: %d%% (%s of %s)"},
        {195, "Downloading: %s %d%%  (%s of %s)"},
        {196, "Download completed"},
        {198, "Opening %s..."},
        {199, "Downloading %s"},
        {200, "Extracting files from the archive..."},
        {201, "Extracting file to %s"},
        {202, "The file %s cannot be extracted. Error message: %s"},
        {203, "Extracting from JAR files requires Java Runtime Environment 1.5 or later."},
        {204, "Another copy of the setup is already running."},
        {205, " A suitable version was found."},
        {206, "%s cannot be installed on %s."},
        {208, "%s cannot be installed on systems with Internet Explorer older than %s."},
        {209,
         "%s cannot be installed on systems with Internet Information Services older than %s."},
        {210, "%s cannot be installed on systems with a screen resolution below %s."},
        {211, "%s cannot be installed on systems with a colour depth below %s bits."},
        {212, "%s cannot be installed on systems with less than %s MB of physical memory."},
        {213, "%s cannot be installed on systems with .NET Framework older than %s."},
        {214, "%s requires administrator rights to install."},
        {215, "Error: %s"},
        {216,
         "The computer must be restarted to finish installing the required programs. Restart now?"},
        {217, "Restart required"},
        {218, "Extracting file:%s"},
        {219, "Not enough space in the folder:%s\r\nPlease free some space and click Retry, or "
              "click Cancel to stop "
              "the installation."},
        {220, "Preparing..."},
        {221, "%s cannot be installed on systems with Adobe Reader older than %s."},
        {222, "%s languages"},
        {223, "Looking for required components..."},
        {224, "%s cannot be installed on systems with JRE older than %s."},
        {225, "%s cannot be installed on systems with DirectX older than %s."},
        {226, "%s requires an active Internet connection to install. Please check your network "
              "configuration and "
              "proxy settings."},
        {229, "Installation path"},
        {230, "Product name"},
        {231, "Question"},
        {232, "The selected instance will be updated. Continue?"},
        {235, "Product %s cannot be installed on systems with XNA Framework older than %s."},
        {236, "Checking launch conditions..."},
        {237, "Product %s cannot be installed on systems with JDK older than %s."},
        {238, "Product %s cannot be installed on systems without %s."},
        {239, "Product %s cannot be installed on systems without %s or higher."},
        {243, "Product %s cannot be installed on systems without %s."},
        {247, "Cannot access URL: %s"},
        {249, "Product %s cannot be installed on systems without %s."},
        {ui_text::kErrorCaption, "Error"},
        {ui_text::kRebootFailed, "\r\nThe computer could not be restarted. Restart it yourself; "
                                 "setup continues after the restart."},
        {ui_text::kNoPackage, "The program carries no setup package:\n%s\n(none was appended, or "
                              "the file is cut short): there is nothing to install.\nA package is "
                              "made by ./scripts/package.sh "
                              "(dist/TelmarSetup2.3) or krv-package-builder."},
        {ui_text::kDownloadProgressUnknownSize, "Downloading: %s (%s)"},
        {ui_text::kSpeedOnly, "%s/s"},
        // The texts of the error codes downloads and launches end with.
        {12001, "No more handles could be generated at this time."},
        {12002, "The operation timed out."},
        {12003, "An extended error was returned from the server."},
        {12004, "An internal error has occurred."},
        {12005, "The URL is invalid."},
        {12006, "The URL scheme could not be recognized or is not supported."},
        {12007, "The server name could not be resolved."},
        {12013, "The user name is incorrect."},
        {12014, "The password is incorrect."},
        {12015, "The login request was denied."},
        {12017, "The operation was canceled."},
        {12029, "A connection with the server could not be established."},
        {12030, "The connection with the server was terminated abnormally."},
        {12031, "The connection with the server was reset."},
        {12037, "The date in the certificate is invalid or has expired."},
        {12038, "The host name in the certificate is invalid or does not match."},
        {12044, "The server is requesting client authentication."},
        {12045, "The certificate authority is invalid or incorrect."},
        {12111, "The FTP operation was not completed because the session was aborted."},
        {12150, "The requested header could not be located."},
        {12152, "The server returned an invalid or unrecognized response."},
        {12156, "The redirection failed: too many redirections, or a change of scheme."},
        {12157, "An error occurred in the secure channel support."},
        {12163, "The Internet connection has been lost."},
        {0xE0000005, "No local file name could be made from the URL."},
        {0xE0000008, "The download was cancelled."},
        {0xE000000F, "The FTP transfer ended before the whole file arrived."},
        {0xE0000010, "The server cannot continue the partly downloaded file."},
        {0xE0000012, "The server asks for a user name and password."},
        {0xE0000013, "The file has not changed on the server."},
        {0xE0000016, "The server refused access to the file."},
        {0xE0000018, "The file was not found on the server."},
        {0xE0000019, "The server answered with an error instead of the file."},
        {SystemError(EPERM), "Operation not permitted"},
        {SystemError(ENOENT), "No such file or directory"},
        {SystemError(EINTR), "Interrupted system call"},
        {SystemError(EIO), "Input/output error"},
        {SystemError(E2BIG), "Argument list too long"},
        {SystemError(ENOEXEC), "Exec format error"},
        {SystemError(ENOMEM), "Cannot allocate memory"},
        {SystemError(EACCES), "Permission denied"},
        {SystemError(EEXIST), "File exists"},
        {SystemError(ENOTDIR), "Not a directory"},
        {SystemError(EISDIR), "Is a directory"},
        {SystemError(EMFILE), "Too many open files"},
        {SystemError(ETXTBSY), "Text file busy"},
        {SystemError(EFBIG), "File too large"},
        {SystemError(ENOSPC), "No space left on device"},
        {SystemError(EROFS), "Read-only file system"},
        {SystemError(ENAMETOOLONG), "File name too long"},
        {SystemError(ELOOP), "Too many levels of symbolic links"},
        {SystemError(EDQUOT), "Disk quota exceeded"},
        {ui_text::kInstallerInstalling, "Installing %s"},
        {ui_text::kInstallerRepairing, "Repairing %s"},
        {ui_text::kInstallerRemoving, "Removing %s"},
        {ui_text::kInstallerFile, "File: %s"},
        {ui_text::kInstallerInstalled, "%s was installed successfully."},
        {ui_text::kInstallerRepaired, "%s was repaired successfully."},
        {ui_text::kInstallerRemoved, "%s was removed successfully."},
        {ui_text::kInstallerNoChange, "%s is already installed; nothing was changed."},
        {ui_text::kInstallerInstallFailed, "%s could not be installed."},
        {ui_text::kInstallerRepairFailed, "%s could not be repaired."},
        {ui_text::kInstallerRemoveFailed, "%s could not be removed."},
        {ui_text::kInstallerRestart, "Restart the computer to finish."},
        {ui_text::kInstallerCancelled, "Cancelled by the user; the changes were undone."},
        {ui_text::kInstallerFatal, "A fatal error occurred."},
        {ui_text::kInstallerNotInstalled, "This product is not installed."},
        {ui_text::kInstallerBusy,
         "Another installation is in progress. Wait for it to finish and try again."},
        {ui_text::kInstallerNoPackage, "The installation package could not be opened."},
        {ui_text::kInstallerNoTransform, "The package's transform could not be applied."},
        {ui_text::kInstallerOtherVersion, "Another version of this product is already installed."},
        {ui_text::kInstallerErrorCode, "Error code: %d."},
        {ui_text::kInstallerLog, "Details are in the log: %s"},
        {ui_text::kCredentialsNeeded, "The server %s requires a user name and password."},
        {ui_text::kCredentialsServerSays, " The server says: %s"},
        {ui_text::kCredentialsUser, "User name:"},
        {ui_text::kCredentialsPassword, "Password:"},
        {ui_text::kCredentialsRemember, "Remember my credentials"},
    };
    // A reference to the static map, as with the built-in table.
    return table;
}

// Guards g_module and g_moduleListener only. The string and dialog tables are immutable once
// built, so reading them needs no lock.
std::mutex g_moduleMutex;
// The program's own dialog texts.
const std::map<uint32_t, std::map<uint32_t, std::string>> &BuiltinDialogs() {
    // Maps a dialog id to its control ids and their texts. These ids form their own space, so
    // dialog 217 does not clash with string 217 ("Требуется перезагрузка"), which lives in the
    // other table.
    static const std::map<uint32_t, std::map<uint32_t, std::string>> dialogs = {
        // The language dialog: title, prompt, OK and Cancel.
        {217,
         {{0, "Язык программы установки"},
          {0xFFFF, "Пожалуйста, выберите язык:"},
          {1, "OK"},
          {2, "Отмена"}}},
    };
    // A reference to the static map; LoadDialogText reads it through the built-in module.
    return dialogs;
}

// Null until the first GetResourceModule or SetResourceModule call, which then installs a module.
// It is held as a shared pointer, so a caller that fetched the old module keeps it alive after a
// replacement.
std::shared_ptr<const ResourceModule> g_module;
// Called by SetResourceModule with each new module. An empty function means nobody is told.
std::function<void(const ResourceModule &)> g_moduleListener;

// Caps every width and precision read from a format. FormatNumber's buffer is sized for two such
// fields plus sign and digits.
constexpr std::size_t kMaxFieldWidth = 1024;

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "Ошибка" is 12
// bytes and gives 6. Padding therefore counts letters rather than bytes.
std::size_t Utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// One parsed conversion. flags keeps the flag characters in the order read, width and precision
// are already capped at kMaxFieldWidth, and conversion is the letter.
struct FormatField {
    std::string flags;
    std::size_t width = 0;
    bool hasPrecision = false;
    std::size_t precision = 0;
    char conversion = 0;
};

// Pads with spaces up to the width in code points: on the left, or on the right when a '-' flag is
// present. For example, "%-5s" with "ab" gives "ab   ". Text already at the width or longer is
// appended unchanged, and a '0' flag gives no zeros here.
void AppendPadded(std::string &out, const std::string &text, const FormatField &field) {
    std::size_t length = Utf8Length(text);
    bool left = field.flags.find('-') != std::string::npos;
    if (!left && field.width > length)
        out.append(field.width - length, ' ');
    out += text;
    if (left && field.width > length)
        out.append(field.width - length, ' ');
}

// Decimal text of a number argument, signed or unsigned. It is called only after the string case
// has been ruled out.
std::string NumberText(const UiArg &arg) {
    if (auto s = std::get_if<int64_t>(&arg))
        return std::to_string(*s);
    return std::to_string(std::get<uint64_t>(arg));
}

// A number conversion through snprintf, with a format we built ourselves
// from checked parts.
std::string FormatNumber(const FormatField &field, const UiArg &arg) {
    // "#" means something only for hexadecimal; elsewhere printf leaves it
    // undefined.
    std::string flags = field.flags;
    if (field.conversion != 'x' && field.conversion != 'X')
        std::erase(flags, '#');
    // The format is built from the parsed parts only, so snprintf sees just the flags "-+ 0" (and
    // '#' for hexadecimal), widths and precisions of at most 1024, and a fixed length and
    // conversion.
    std::string format = "%" + flags;
    if (field.width)
        format += std::to_string(field.width);
    if (field.hasPrecision)
        format += "." + std::to_string(field.precision);
    // A width of 1024 and a precision of 1024 together with sign and prefix still fit. The result
    // is clamped to the buffer anyway.
    char buffer[2 * kMaxFieldWidth + 64];
    int n = 0;
    // The %d and %i path prints through %lld. An unsigned argument that fits in int64_t is printed
    // as a signed value.
    if (field.conversion == 'd' || field.conversion == 'i') {
        format += "lld";
        long long value = 0;
        if (auto s = std::get_if<int64_t>(&arg)) {
            value = *s;
        } else {
            uint64_t u = std::get<uint64_t>(arg);
            // Casting would make such a value negative, so the conversion letter becomes 'u'. For
            // example, 2^63 prints as 9223372036854775808 rather than a negative number.
            if (u > static_cast<uint64_t>(INT64_MAX)) {
                format.back() = 'u'; // too large for a signed number
                n = std::snprintf(buffer, sizeof buffer, format.c_str(),
                                  static_cast<unsigned long long>(u));
                if (n < 0)
                    return {};
                return std::string(
                    buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
            }
            value = static_cast<long long>(u);
        }
        n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    } else {
        // The u, x and X conversions print through %llu, %llx or %llX with an unsigned long long
        // argument.
        format += "ll";
        format += field.conversion;
        unsigned long long value = 0;
        // For example, a signed -1 with %x becomes 0xFFFFFFFF and prints "ffffffff", and with %u
        // it prints 4294967295. Values below INT32_MIN keep their 64-bit two's-complement form.
        if (auto s = std::get_if<int64_t>(&arg)) {
            // A negative 32-bit number prints as its unsigned 32-bit form.
            value = (*s < 0 && *s >= INT32_MIN) ? static_cast<uint32_t>(*s)
                                                : static_cast<unsigned long long>(*s);
        } else {
            value = std::get<uint64_t>(arg);
        }
        n = std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    }
    // A negative result means snprintf failed, and the field prints nothing. A larger result is
    // the length it would have needed, so the copy stops at what the buffer holds.
    if (n < 0)
        return {};
    return std::string(buffer,
                       std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

} // namespace

// Keeps the first maxChars code points and cuts only just before a lead byte, so a well-formed
// sequence is never split. For example, "Привет" with 3 gives "При", which is 6 bytes. A maxChars
// of 0 gives empty text, and text no longer than the limit comes back whole.
std::string TruncateUtf8(std::string_view text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == maxChars)
                return std::string(text.substr(0, i));
            ++chars;
        }
    }
    return std::string(text);
}

// Made once and shared. It carries the built-in strings and dialogs under its language code. It is
// the fallback for every lookup and the module used when none was set.
std::shared_ptr<const ResourceModule> BuiltinResourceModule() {
    static const auto builtin = std::make_shared<const ResourceModule>(
        ResourceModule{"builtin", 0x0419, BuiltinStrings(), BuiltinDialogs(), {}});
    return builtin;
}

// Carries strings only. With English chosen, LoadDialogText therefore still finds the dialog texts
// in the built-in module.
std::shared_ptr<const ResourceModule> EnglishResourceModule() {
    static const auto english = std::make_shared<const ResourceModule>(
        ResourceModule{"english", 0x0409, EnglishStrings(), {}, {}});
    return english;
}

// Installs the built-in module on first use. It returns a copy of the pointer taken under the
// lock, so the caller works on a stable module even if another thread sets a new one.
std::shared_ptr<const ResourceModule> GetResourceModule() {
    std::lock_guard lock(g_moduleMutex);
    if (!g_module)
        g_module = BuiltinResourceModule();
    return g_module;
}

// A null module means the built-in one. The return value is the module that was current, or the
// built-in one if none had been set yet, so a caller can restore it later.
std::shared_ptr<const ResourceModule>
SetResourceModule(std::shared_ptr<const ResourceModule> module) {
    if (!module)
        module = BuiltinResourceModule();
    std::shared_ptr<const ResourceModule> previous;
    // The listener is copied under the lock and called after the lock is released. The listener
    // may then call GetResourceModule or SetResourceModule without blocking on the non-recursive
    // mutex.
    std::function<void(const ResourceModule &)> listener;
    {
        std::lock_guard lock(g_moduleMutex);
        previous = g_module ? g_module : BuiltinResourceModule();
        g_module = module;
        listener = g_moduleListener;
    }
    // Runs on every call, even when the new module equals the old one, and receives the module
    // just installed.
    if (listener)
        listener(*module);
    return previous;
}

// Replaces the listener; an empty function turns notification off. A SetResourceModule call that
// already copied the old listener may still call it once.
void SetResourceModuleListener(std::function<void(const ResourceModule &)> listener) {
    std::lock_guard lock(g_moduleMutex);
    g_moduleListener = std::move(listener);
}

// Tries the current module, then the built-in table, and returns empty text for an id neither has.
// Every text is cut to kUiStringMaxChars code points.
std::string LoadUiString(uint32_t id) {
    auto module = GetResourceModule();
    auto it = module->strings.find(id);
    if (it == module->strings.end()) {
        const auto &builtin = BuiltinResourceModule()->strings;
        it = builtin.find(id);
        if (it == builtin.end())
            return {};
    }
    return TruncateUtf8(it->second, kUiStringMaxChars);
}

// Only tables in the current module's language count. With the English module current, the
// built-in table is skipped because its language differs. The English table is then searched
// again, so an id missing there gives empty text. With the built-in module current, the English
// table is skipped. With a third module in English, its own table comes first and the English
// table fills the gaps.
std::string LoadUiStringInUiLanguage(uint32_t id) {
    const auto module = GetResourceModule();
    for (const auto &table : {module, BuiltinResourceModule(), EnglishResourceModule()}) {
        if (table != module && table->language != module->language)
            continue;
        if (const auto it = table->strings.find(id); it != table->strings.end())
            return TruncateUtf8(it->second, kUiStringMaxChars);
    }
    return {};
}

namespace {

// The entry of `id` under `key` of a two-level table; null when missing.
template <typename Table, typename Key>
const std::string *FindNested(const Table &table, const Key &key, uint32_t id) {
    // Returns a pointer into the module's table. It is valid only while that module is alive, so
    // callers copy the text before their loop ends.
    const auto inner = table.find(key);
    if (inner == table.end())
        return nullptr;
    const auto entry = inner->second.find(id);
    return entry == inner->second.end() ? nullptr : &entry->second;
}

} // namespace

// Looks in the current module's dialogs, then the built-in ones, with no language check. A missing
// control gives empty text.
std::string LoadDialogText(uint32_t dialogId, uint32_t controlId) {
    for (const auto &module : {GetResourceModule(), BuiltinResourceModule()})
        if (const std::string *text = FindNested(module->dialogs, dialogId, controlId))
            return TruncateUtf8(*text, kUiStringMaxChars);
    return {};
}

// Looks in the current module and then the built-in one, first by kind and then by id. A block
// comes back whole, with no truncation, unlike the text lookups.
std::string LoadResourceBlock(std::string_view kind, uint32_t id) {
    for (const auto &module : {GetResourceModule(), BuiltinResourceModule()})
        if (const std::string *block = FindNested(module->blocks, kind, id))
            return *block;
    return {};
}

// The same result as LoadUiString, built-in fallback included.
std::string GetUiString(uint32_t id) {
    return LoadUiString(id);
}

// Copies literal bytes and writes "%%" as "%". Each conversion is parsed as flags "-+ 0#", then
// width, then precision, then length letters, then one of "sdiuxXc". Each conversion that prints
// takes the next argument, and arguments left over are ignored. A conversion with a '*' or an
// unknown letter is copied as written and takes no argument. For example, in "%5.2f %s" the
// "%5.2f" stays as it is and the first argument goes to %s.
std::string FormatUiText(std::string_view format, const std::vector<UiArg> &args) {
    std::string out;
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        FormatField field;
        bool refused = false;
        while (i < format.size() &&
               std::string_view("-+ 0#").find(format[i]) != std::string_view::npos)
            field.flags += format[i++];
        // A '*' would read a width from the arguments, so it marks the conversion as refused
        // instead. Digits accumulate with a cap at each step: "%99999d" goes 9, 99, 999, then 9999
        // is capped to 1024 and stays there, so the value never overflows.
        auto readNumber = [&](std::size_t &value) {
            if (i < format.size() && format[i] == '*') {
                refused = true;
                ++i;
                return;
            }
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                value = std::min<std::size_t>(
                    value * 10 + static_cast<std::size_t>(format[i] - '0'), kMaxFieldWidth);
                ++i;
            }
        };
        readNumber(field.width);
        if (i < format.size() && format[i] == '.') {
            ++i;
            field.hasPrecision = true;
            readNumber(field.precision);
        }
        // Length letters carry no meaning here: every argument is 64-bit.
        if (format.substr(i, 3) == "I64" || format.substr(i, 3) == "I32")
            i += 3;
        else
            while (i < format.size() && (format[i] == 'h' || format[i] == 'l' || format[i] == 'z'))
                ++i;
        // For example, "Done 50%" ends in a bare '%', so that '%' is copied as it stands.
        if (i >= format.size()) {
            out.append(format.substr(start)); // an unfinished conversion at the end
            break;
        }
        field.conversion = format[i++];
        bool known = std::string_view("sdiuxXc").find(field.conversion) != std::string_view::npos;
        // The text from '%' up to and including the letter is written back as it was.
        if (refused || !known) {
            out.append(format.substr(start, i - start));
            continue;
        }
        // Parsing has still consumed the conversion. Later conversions likewise find no argument,
        // since next does not move.
        if (next >= args.size())
            continue; // a conversion without an argument prints nothing
        const UiArg &arg = args[next++];
        // A string argument with %c keeps its first code point, and a precision cuts it to that
        // many code points. With %d, %u or %x the string is padded and printed as it is, so "%d"
        // with "abc" gives "abc".
        if (const auto *text = std::get_if<std::string>(&arg)) {
            std::string value = *text;
            if (field.conversion == 'c')
                value = TruncateUtf8(value, 1);
            else if (field.hasPrecision)
                value = TruncateUtf8(value, field.precision);
            if (field.conversion != 's') {
                AppendPadded(out, value, field);
                continue;
            }
            // A name of right-to-left letters or with direction marks reads
            // in its own order, never turning the sentence around it.
            std::string piece;
            // The padding is added before wrapping, so the spaces are part of the isolated piece.
            AppendPadded(piece, value, field);
            out += IsolatedText(piece);
            continue;
        }
        // A number given to %s prints as decimal text, and a precision cuts its digits: "%.2s"
        // with 12345 gives "12".
        if (field.conversion == 's') {
            std::string value = NumberText(arg);
            AppendPadded(out, field.hasPrecision ? TruncateUtf8(value, field.precision) : value,
                         field);
        } else if (field.conversion == 'c') {
            // A number given to %c is written as one UTF-8 code point. A negative signed value
            // becomes U+FFFD.
            std::string value;
            if (auto s = std::get_if<int64_t>(&arg))
                krv::platform::AppendUtf8(value, *s < 0 ? 0xFFFD : static_cast<uint64_t>(*s));
            else
                krv::platform::AppendUtf8(value, std::get<uint64_t>(arg));
            AppendPadded(out, value, field);
        } else {
            // The numeric conversions d, i, u, x and X go to FormatNumber, where snprintf applies
            // the width, the precision and the '0' and '+' flags.
            out += FormatNumber(field, arg);
        }
    }
    return out;
}

// Looks the id up with built-in fallback and then formats it. An id neither module has gives empty
// text, whatever the arguments.
std::string FormatUiString(uint32_t id, const std::vector<UiArg> &args) {
    return FormatUiText(LoadUiString(id), args);
}

} // namespace krv::setup
