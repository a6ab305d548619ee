// startClient() against a stand-in for CreateProcessA: the start-up record it
// hands to Windows, field by field, which no relay trace shows (the call's
// other arguments are the relay test's). Runs under Wine; prints "passed"
// and exits 0 when every field holds.
//
// The stand-in takes the place of the import: the import pointer is defined
// here, so the linker never pulls the real one from the import library.
#include <cstdio>

#include <windows.h>

#include "launcher.h"

namespace {

int starts;
STARTUPINFOA startup;

BOOL WINAPI fakeCreateProcessA(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                               LPCSTR, LPSTARTUPINFOA startupInfo, LPPROCESS_INFORMATION processInformation)
{
    ++starts;
    startup = *startupInfo;
    processInformation->hProcess = reinterpret_cast<HANDLE>(0x1234);
    processInformation->hThread = reinterpret_cast<HANDLE>(0x5678);
    processInformation->dwProcessId = 42;
    processInformation->dwThreadId = 43;
    return TRUE;
}

}  // namespace

extern "C" {
decltype(&fakeCreateProcessA) __imp_CreateProcessA = fakeCreateProcessA;
}

namespace {

int failures;

void check(bool holds, const char* what)
{
    if (!holds) {
        ++failures;
        std::printf("FAIL: %s\n", what);
    }
}

}  // namespace

int main()
{
    startClient("dravelin-client.exe");

    check(starts == 1, "CreateProcessA called once");
    // Its size, the hide request, and nothing else.
    const STARTUPINFOA& s = startup;
    check(s.cb == sizeof(STARTUPINFOA), "start-up record size (cb)");
    check(s.dwFlags == STARTF_USESHOWWINDOW, "start-up flags");
    check(s.wShowWindow == SW_HIDE, "show command");
    check(s.lpReserved == nullptr && s.lpDesktop == nullptr && s.lpTitle == nullptr,
          "no reserved text, desktop or title");
    check(s.dwX == 0 && s.dwY == 0 && s.dwXSize == 0 && s.dwYSize == 0, "no place or size");
    check(s.dwXCountChars == 0 && s.dwYCountChars == 0 && s.dwFillAttribute == 0, "no console settings");
    check(s.cbReserved2 == 0 && s.lpReserved2 == nullptr, "no reserved data");
    check(s.hStdInput == nullptr && s.hStdOutput == nullptr && s.hStdError == nullptr, "no standard handles");

    std::printf("%s\n", failures ? "failed" : "passed");
    return failures ? 1 : 0;
}
