// The launcher's three steps. main() in main.cpp calls each once per run.
#pragma once

#include <string>

// True when this processor, under this operating system, can execute AVX code.
bool isAvxSupported();

// Copies source over target (creating or replacing it), but only when source
// can be opened for reading. True exactly when the copy was made.
bool copyFileIfReadable(const std::string& source, const std::string& target);

// Starts the named program from the current directory, hidden, without
// waiting for it. A failed start is reported to the user in a message box.
void startClient(const char* applicationName);
