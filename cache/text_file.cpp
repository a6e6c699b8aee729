#include "cache/text_file.h"
Unit* LoadTextFile(const Unit*) { return 0; }
void FreeTextFile(Unit*) {}
bool GetFileWriteTime(const Unit*, PlatFileTime*) { return false; }
