// Test support: every text the program writes that the tests expect, its
// event log lines and their formats, typed once here in UTF-8 and kept apart
// from the program's own constants, so that a changed text in the program
// fails the tests instead of changing them with it. The end-to-end tests read
// the same definitions through tests/e2e/expected_texts.py, which parses this
// file: keep each one a single line `const char kName[] = "text";`.
//
// Messages marked "+ empty line" end in CR LF themselves, so that an empty
// line follows them in the log.
#ifndef SKYBRIDGE_TESTS_SUPPORT_EXPECTED_TEXTS_H
#define SKYBRIDGE_TESTS_SUPPORT_EXPECTED_TEXTS_H

#include <string>

// ---- Program entry and run modes ----
const char kProgramStart[] = "Запуск программы";
const char kUnloadRequested[] = "Пользователь потребовал выгрузить программу";  // + empty line
const char kProgramExit[] = "Выход из программы";                               // + empty line
const char kSleeping[] = "Спим...";                                             // + empty line
const char kWoke[] = "Процесс проснулся...";
const char kUpdateStarted[] = "Процесс обновления запущен";
const char kUpdateFinished[] = "Процесс обновления завершен";  // + empty line
const char kClosedMessage[] = "DADODODERERO closed";           // the message box of a closing second start

// ---- Event log ----
const char kErrorNumberFormat[] = "Ошибка номер %d";  // in "TEXT [...]" when the system has no text

// ---- Update pass ----
const char kPassEntered[] = "_____Вход  в  функцию обновления_____";
const char kPassLeft[] = "_____Выход из функции обновления_____";
const char kNothingToUpdate[] = "Нет необходимости обновлять данные в S2U2, завершение обновления";
const char kNoCacheChange[] = "Изменений в кэшэ не обнаружено, завершение обновления";

// ---- Cache: the index, the city's file ----
const char kFileReadFailedFormat[] = "Ошибка чтения файла: %s";
const char kIndexReadFailed[] = "Ошибка чтения индексного файла";
const char kCityNotFound[] = "Не найден кэш стартового города";
const char kReadingCache[] = "Чтение кэша...";
const char kCacheReadFailed[] = "Не удалось считать кэш, завершение обновления";

// ---- Next update time and run-at-time requests ----
const char kRestartInFormat[] = "Перезапуск обновления через %d секунд______";
const char kNextUpdateAtFormat[] = "Запуск следующего обновления в %02d:%02d";
const char kCancelled[] = "Удаление отложенного запуска";
const char kObservationTimeMissing[] = "Observation time отсутствует";
const char kObservationTimeMalformed[] = "Неизвестный формат observation time";
const char kLocalObservationFormat[] = "_Local_ Observation time   = %d.%02d.%02d %02d:%02d";
const char kUpdateDelayFormat[] = "Задержка обновления        =           +%02d:%02d";
const char kNextUpdateTimeFormat[] = "Расчетное время обновления = %d.%02d.%02d %02d:%02d";
const char kNextUpdatePassed[] = "Расчетное время меньше текущего, обновление через 900 секунд";

// ---- Lock screen ----
const char kPublished[] = "Передача данных в S2U2 успешно завершена";
const char kPublishFailed[] = "Не удалось передать данные в S2U2";
const char kLockScreenKeyMissing[] = "Не удалось открыть ключ S2U2";
const char kWallpaperSet[] = "Обои успешно установлены";
const char kWallpaperNotSet[] = "Не удалось установить обои";
const char kNoWallpaper[] = "Не удалось найти в указанном каталоге соотв. погоде обои";
const char kS2PRunning[] = "Обои не установлены, поскольку запущен S2P";

// ---- Data connection ----
const char kConnectionUp[] = "Соединение установлено";
const char kConnectionFailed[] = "Не удалось установить соединение";
const char kExclusiveConnectionFailed[] = "Не удалось установить _эксклюзивное_ соединение";
const char kConnectionStatusFormat[] = "Статус соединения: %d";

// ---- HTTP download ----
const char kWinInetOpenFailed[] = "Не удалось инициализировать WinInet";
const char kWinInetOpened[] = "Инициализация WinInet прошла успешно";
const char kServerConnectFailed[] = "Ошибка при соединении с сервером";
const char kServerConnected[] = "Соединение с сервером прошло успешно";
const char kRequestOpenFailed[] = "Ошибка при подготовке запроса";
const char kRequestReady[] = "Подготовка запроса завершена";
const char kSendFailed[] = "Ошибка при отправке запроса";
const char kSent[] = "Запрос успешно отослан";
const char kStatusUnknown[] = "Не удалось получить код ответа сервера";
const char kStatusRejectedFormat[] = "Сервер ответил кодом %u, закачка отменена";
const char kDownloadReadFailed[] = "Ошибка при закачке файла";
const char kTooLongFormat[] = "Файл длиннее %u байт не помещается в буфер, закачка отменена";
const char kDownloaded[] = "Закачка файла завершена успешно";
const char kDownloadedBytesFormat[] = "Всего скачено: %d байт";

// ---- Cache file refresh ----
const char kEmptyBody[] = "Сервер вернул пустой файл, закачка отменена";
const char kNoWeatherBody[] = "Сервер вернул файл без данных о погоде, закачка отменена";
const char kWriteFailedFormat[] = "Не удалось записать файл %s";
const char kWriteShortFormat[] = "Файл %s записан не полностью: %u байт из %u";

// One of the formats above filled in, as printf would.
std::string Expected(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
