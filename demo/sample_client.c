/* The demo's stand-in for dravelin-client.exe: notes in client-started.txt,
 * in its current folder, that it started and what it was given, then ends. */
#include <stdio.h>
#include <windows.h>

int main(int argc, char* argv[])
{
    FILE* note = fopen("client-started.txt", "w");
    if (note == NULL) {
        return 1;
    }
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    fprintf(note, "dravelin-client.exe started as \"%s\" with %d argument(s), window %s\n", argv[0], argc - 1,
            (startup.dwFlags & STARTF_USESHOWWINDOW) && startup.wShowWindow == SW_HIDE ? "hidden" : "shown");
    fclose(note);
    return 0;
}
