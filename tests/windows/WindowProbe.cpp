// sv_win_window_probe.exe DESKTOP: prints what the main window of a running sorvane.exe on the
// desktop of that name shows, for the window test under Wine: for the archive-name field, its
// length and whether its first and last characters are in view; for the path list, how far it
// scrolls sideways, its width and whether its horizontal scroll bar is shown; for the encryption
// check box, whether it is ticked and enabled and where its middle lies on the desktop (for a
// click). One "name: value" a line.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<HWND> ChildrenOfClass(HWND parent, const wchar_t* className) {
  std::vector<HWND> found;
  for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[64] = {};
    ::GetClassNameW(child, name, 64);
    if (::lstrcmpiW(name, className) == 0) found.push_back(child);
  }
  return found;
}

// Whether the character at `index` of a single-line edit lies wholly in its client area.
bool CharacterInView(HWND edit, int index, int length) {
  const LRESULT at = ::SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
  if (at == -1) return false;
  const int left = static_cast<short>(LOWORD(at));
  // The right edge: where the next character begins, or the end of the text.
  int right = left + 1;
  if (index + 1 < length) {
    right = static_cast<short>(LOWORD(::SendMessageW(edit, EM_POSFROMCHAR, index + 1, 0)));
  }
  RECT client;
  ::GetClientRect(edit, &client);
  return left >= 0 && right <= client.right;
}

}  // namespace

int main(int argc, char** argv) {
  // Windows are found on one's own desktop only: this thread moves to the program's.
  if (argc > 1) {
    const HDESK desktop =
        ::OpenDesktopA(argv[1], 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
    if (desktop == nullptr || !::SetThreadDesktop(desktop)) {
      std::printf("desktop: cannot enter %s\n", argv[1]);
      return 1;
    }
  }
  HWND window = nullptr;
  for (int i = 0; i < 50 && window == nullptr; ++i) {
    window = ::FindWindowW(L"TForm1", nullptr);
    if (window == nullptr) ::Sleep(100);
  }
  if (window == nullptr) {
    std::puts("window: none");
    return 1;
  }
  // The archive-name field: the edit that does not mask its text.
  HWND edit2 = nullptr;
  for (HWND edit : ChildrenOfClass(window, L"Edit")) {
    if ((::GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD) == 0) edit2 = edit;
  }
  const std::vector<HWND> lists = ChildrenOfClass(window, L"ListBox");
  if (edit2 == nullptr || lists.size() != 1) {
    std::puts("window: not the main window's controls");
    return 1;
  }
  const int length = static_cast<int>(::SendMessageW(edit2, WM_GETTEXTLENGTH, 0, 0));
  std::printf("edit2-length: %d\n", length);
  std::printf("edit2-first-in-view: %s\n",
              length > 0 && CharacterInView(edit2, 0, length) ? "yes" : "no");
  std::printf("edit2-last-in-view: %s\n",
              length > 0 && CharacterInView(edit2, length - 1, length) ? "yes" : "no");

  const HWND list = lists[0];
  RECT client;
  ::GetClientRect(list, &client);
  std::printf("list-width: %ld\n", client.right);
  std::printf("list-extent: %ld\n",
              static_cast<long>(::SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0)));
  // The list shows a scroll bar by giving itself its style, and hides it by taking it away.
  const bool shown = (::GetWindowLongW(list, GWL_STYLE) & WS_HSCROLL) != 0;
  std::printf("list-hscroll: %s\n", shown ? "shown" : "hidden");

  HWND aes = nullptr;
  for (HWND button : ChildrenOfClass(window, L"Button")) {
    const LONG type = ::GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) aes = button;
  }
  if (aes == nullptr) {
    std::puts("aes-check: none");
    return 1;
  }
  std::printf("aes-check: %s\n",
              ::SendMessageW(aes, BM_GETCHECK, 0, 0) == BST_CHECKED ? "checked" : "unchecked");
  std::printf("aes-enabled: %s\n", ::IsWindowEnabled(aes) ? "yes" : "no");
  RECT box;
  ::GetWindowRect(aes, &box);
  // The middle of the box's left part, where its square and caption lie.
  std::printf("aes-click-at: %ld %ld\n", box.left + (box.bottom - box.top) / 2,
              (box.top + box.bottom) / 2);
  return 0;
}
