#include <fstream>

#include <windows.h>

#include "launcher.h"

bool copyFileIfReadable(const std::string& source, const std::string& target)
{
    bool readable = false;
    {
        // libstdc++ opens this with fopen(name, "r"), and msvcrt's fopen
        // shares the file for reading and writing (_SH_DENYNO), so whoever
        // else has it open is not disturbed. Nothing is read.
        std::ifstream file(source, std::ios::in);
        readable = file.good();
    }  // closed here: no handle of the source is held during the copy
    if (!readable) {
        return false;
    }
    return CopyFileA(source.c_str(), target.c_str(), FALSE) != 0;
}
