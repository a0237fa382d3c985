#pragma once
// setenv and unsetenv, which the tests of both systems call, for the Windows
// build (its C runtime has neither). The Windows test programs include this
// in every file.
#ifdef _WIN32
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
#endif
