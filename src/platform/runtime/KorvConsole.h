// What the program's standard streams are attached to: the command line asks
// before it waits for an answer or wraps its text to the window.
#pragma once

namespace quorlix {

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
// Columns of the terminal on standard output; 0 when it is none or gives no
// size.
int StandardOutputTerminalColumns();

}  // namespace quorlix
