// The core's log hooks: every line goes to the Qt debug channel, which quotes it.
#pragma once

void printLog(int level, const char* text);
void printLog2(int level, const wchar_t* text);
