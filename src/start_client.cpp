#include <windows.h>

#include "launcher.h"
#include "messages.h"

#ifndef _WIN64
static_assert(sizeof(STARTUPINFOA) == 68, "STARTUPINFOA of a 32-bit program is 68 bytes");
#endif

void startClient(const char* applicationName)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};

    // With the name as application name and no command line, the name is
    // looked up in the current directory only, and the client's command
    // line is that name alone. Its two handles go with this process, which
    // ends right after.
    if (!CreateProcessA(applicationName, nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                        nullptr, nullptr, &startup, &process)) {
        MessageBoxA(nullptr, kFilesMissingText, kNoticeCaption, MB_OK);
    }
}
