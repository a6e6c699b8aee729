#include "update/update_pass.h"
#include "log/event_log.h"
PlatFileTime lastCacheWriteTime;
void RunUpdatePass(bool, bool)
{
    LogMessage(SB_TEXT("_____Вход  в  функцию обновления_____"));
    LogMessage(SB_TEXT("_____Выход из функции обновления_____"));
}
