// A console window of the tool's own, on Windows: Explorer starts a console
// program in a new console, which then holds that process alone; a Command
// Prompt or PowerShell shares its console with the programs it starts.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// conio.h needs windows.h first.
#include <conio.h>

#include "own_console.h"

namespace {

constexpr char kHowToRun[] =
    "\r\n"
    "examscores runs in a Command Prompt, in the folder of the scores file:\r\n"
    "  examscores.exe file_voti file_report file_json\r\n"
    "\"examscores.exe --help\" says more, and examscores.txt beside it is the manual.\r\n"
    "Press a key to close this window.\r\n";

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

}  // namespace

void holdOwnConsoleWindow() {
  DWORD processes[2];
  if (::GetConsoleProcessList(processes, 2) != 1) return;
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isConsole(in) || !isConsole(out)) return;
  DWORD written = 0;
  ::WriteConsoleA(out, kHowToRun, sizeof kHowToRun - 1, &written, nullptr);
  ::FlushConsoleInputBuffer(in);
  ::_getch();
}
