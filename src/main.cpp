// dravelin.exe: puts the build of korvane.dll that suits this processor in
// place, then starts the client. Every name is relative to the current
// directory.
#include <string>

#include "launcher.h"

int main(int /*argc*/, char* /*argv*/[], char* /*envp*/[])
{
    const bool avx = isAvxSupported();
    {
        const std::string target = "korvane.dll";
        const std::string source = avx ? "korvane.dll-a" : "korvane.dll-n";
        copyFileIfReadable(source, target);
    }  // source released, then target
    startClient("dravelin-client.exe");
    return 0;
}
