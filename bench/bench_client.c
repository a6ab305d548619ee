/* Stands in for dravelin-client.exe in the benchmark: a windowed program
 * that leaves a mark in its current folder and exits at once, so the
 * benchmark knows it ran and the launcher shows no message box. */
#include <windows.h>

int main(void)
{
    HANDLE mark = CreateFileA("bench-client-ran", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (mark == INVALID_HANDLE_VALUE) {
        return 1;
    }
    CloseHandle(mark);
    return 0;
}
