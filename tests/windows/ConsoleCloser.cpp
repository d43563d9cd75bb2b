// sv_win_console_closer.exe NAME.exe: closes the console window of the running process of that
// name, as a user clicks the window's close button, for the console test under Wine. Prints
// the process id and exits 0 once the close is posted; 1 when no such process runs, 2 when its
// console has no window.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 1;
  DWORD pid = 0;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (::_wcsicmp(entry.szExeFile, argv[1]) == 0) pid = entry.th32ProcessID;
  }
  ::CloseHandle(snapshot);
  if (pid == 0) return 1;
  // The window belongs to the console the process is attached to.
  ::FreeConsole();
  if (!::AttachConsole(pid)) return 2;
  const HWND window = ::GetConsoleWindow();
  ::FreeConsole();
  if (window == nullptr) return 2;
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  std::printf("%lu\n", pid);
  return 0;
}
