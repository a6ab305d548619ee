// The failure message, as GBK (code page 936) bytes for MessageBoxA.
#pragma once

// "提示"
constexpr char kNoticeCaption[] = "\xCC\xE1\xCA\xBE";

// "程序文件缺失，请重新下载安装！"
constexpr char kFilesMissingText[] =
    "\xB3\xCC\xD0\xF2\xCE\xC4\xBC\xFE\xC8\xB1\xCA\xA7\xA3\xAC\xC7\xEB"
    "\xD6\xD8\xD0\xC2\xCF\xC2\xD4\xD8\xB0\xB2\xD7\xB0\xA3\xA1";

static_assert(sizeof kNoticeCaption == 4 + 1, "caption: 2 GBK characters");
static_assert(sizeof kFilesMissingText == 30 + 1, "text: 15 GBK characters");
