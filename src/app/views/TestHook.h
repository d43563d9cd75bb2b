// A hook for the end-to-end tests, inert unless the environment asks for it: with
// SORVANE_TEST_AUTOPRESS=1 the program presses "圧縮" once the window is shown, answers every
// message box with its first button (Yes or OK), and writes each box's caption and text to
// standard error, so a test can run the real program from start to end without a person.
#pragma once

class QWidget;

inline constexpr char kAutoPressVariable[] = "SORVANE_TEST_AUTOPRESS";

// Installs the hook for `mainWindow` when the variable is set to 1.
void InstallTestHookIfAsked(QWidget& mainWindow);
