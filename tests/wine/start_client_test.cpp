// startClient() against stand-ins for CreateProcessA and MessageBoxA: what
// it hands to Windows, field by field, including the start-up record that
// no relay trace shows. Runs under Wine; exit code 0 when every case holds.
//
// The stand-ins take the place of the two imports: the import pointers are
// defined here, so the linker never pulls the real ones from the import
// libraries.
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include "launcher.h"
#include "messages.h"

namespace {

struct StartCall {
    const char* applicationName;
    const char* commandLine;
    const void* processAttributes;
    const void* threadAttributes;
    BOOL inheritHandles;
    DWORD creationFlags;
    const void* environment;
    const char* currentDirectory;
    STARTUPINFOA startup;
    const void* processInformation;
};

struct BoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

BOOL startResult;
int starts;
StartCall start;
int boxes;
BoxCall box;

BOOL WINAPI fakeCreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                               LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startup,
                               LPPROCESS_INFORMATION processInformation)
{
    ++starts;
    start = {applicationName, commandLine, processAttributes, threadAttributes, inheritHandles, creationFlags,
             environment, currentDirectory, *startup, processInformation};
    if (startResult) {
        processInformation->hProcess = reinterpret_cast<HANDLE>(0x1234);
        processInformation->hThread = reinterpret_cast<HANDLE>(0x5678);
        processInformation->dwProcessId = 42;
        processInformation->dwThreadId = 43;
    } else {
        SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return startResult;
}

int WINAPI fakeMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    ++boxes;
    box = {owner, text ? text : "(null)", caption ? caption : "(null)", type};
    return IDOK;
}

}  // namespace

extern "C" {
decltype(&fakeCreateProcessA) __imp_CreateProcessA = fakeCreateProcessA;
decltype(&fakeMessageBoxA) __imp_MessageBoxA = fakeMessageBoxA;
}

namespace {

int failures;

void check(bool holds, const char* caseName, const char* what)
{
    if (!holds) {
        ++failures;
        std::printf("FAIL %s: %s\n", caseName, what);
    }
}

void runCase(const char* caseName, BOOL result)
{
    startResult = result;
    starts = 0;
    boxes = 0;
    start = {};
    box = {};
    const char name[] = "dravelin-client.exe";
    startClient(name);

    check(starts == 1, caseName, "CreateProcessA called once");
    check(start.applicationName != nullptr && std::strcmp(start.applicationName, name) == 0, caseName,
          "application name");
    check(start.commandLine == nullptr, caseName, "no command line");
    check(start.processAttributes == nullptr && start.threadAttributes == nullptr, caseName,
          "no security attributes");
    check(start.inheritHandles == FALSE, caseName, "no handles inherited");
    check(start.creationFlags == CREATE_NEW_CONSOLE, caseName, "creation flags");
    check(start.environment == nullptr, caseName, "the launcher's own environment");
    check(start.currentDirectory == nullptr, caseName, "the launcher's own current directory");
    check(start.processInformation != nullptr, caseName, "a process record");

    // The start-up record: its size, the hide request, and nothing else.
    const STARTUPINFOA& s = start.startup;
    check(s.cb == sizeof(STARTUPINFOA), caseName, "start-up record size (cb)");
    check(s.dwFlags == STARTF_USESHOWWINDOW, caseName, "start-up flags");
    check(s.wShowWindow == SW_HIDE, caseName, "show command");
    check(s.lpReserved == nullptr && s.lpDesktop == nullptr && s.lpTitle == nullptr, caseName,
          "no reserved text, desktop or title");
    check(s.dwX == 0 && s.dwY == 0 && s.dwXSize == 0 && s.dwYSize == 0, caseName, "no place or size");
    check(s.dwXCountChars == 0 && s.dwYCountChars == 0 && s.dwFillAttribute == 0, caseName,
          "no console settings");
    check(s.cbReserved2 == 0 && s.lpReserved2 == nullptr, caseName, "no reserved data");
    check(s.hStdInput == nullptr && s.hStdOutput == nullptr && s.hStdError == nullptr, caseName,
          "no standard handles");

    if (result) {
        check(boxes == 0, caseName, "no message box after a start");
    } else {
        check(boxes == 1, caseName, "one message box after a failed start");
        check(box.owner == nullptr, caseName, "box has no owner");
        check(box.text == kFilesMissingText, caseName, "box text");
        check(box.caption == kNoticeCaption, caseName, "box caption");
        check(box.type == MB_OK, caseName, "box style");
    }
}

}  // namespace

int main()
{
    const struct {
        const char* name;
        BOOL result;
    } cases[] = {
        {"start succeeds", TRUE},
        {"start fails", FALSE},
    };
    for (const auto& c : cases) {
        runCase(c.name, c.result);
    }
    std::printf("%s\n", failures ? "failed" : "passed");
    return failures ? 1 : 0;
}
