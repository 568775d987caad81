// The console window Windows opens for a program started from Explorer (a
// double click), which closes the moment the program ends.
#ifndef EXAMSCORES_OWN_CONSOLE_H_
#define EXAMSCORES_OWN_CONSOLE_H_

// Where the tool is alone in a console window of its own and can read a key
// from it, says how the tool is run and waits for a key, so that the window
// stays until it is read. Does nothing in a console other programs share (a
// Command Prompt), with redirected streams, and on every other system.
#ifdef _WIN32
void holdOwnConsoleWindow();
#else
inline void holdOwnConsoleWindow() {}
#endif

#endif  // EXAMSCORES_OWN_CONSOLE_H_
