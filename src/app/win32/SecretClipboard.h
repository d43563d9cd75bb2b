// The password on the Windows clipboard: the text as CF_UNICODETEXT, and beside it the formats
// by which Windows keeps a secret out of the clipboard history (Win+V) and the cloud clipboard,
// and clipboard monitors away from it:
//   "ExcludeClipboardContentFromMonitorProcessing" (any data),
//   "CanIncludeInClipboardHistory" = DWORD 0, "CanUploadToCloudClipboard" = DWORD 0.
// Data set this way stays on the clipboard after the program has ended.
#pragma once

#include <windows.h>

#include <string>

// Puts `text` on the clipboard with `owner` as its owner. True only when the clipboard then
// holds exactly this text.
bool PutSecretOnClipboard(HWND owner, const std::u16string& text);
