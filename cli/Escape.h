#pragma once
// Text on its way to a terminal. Names, tags and tool rows come from outside; a control
// character in them (C0, DEL, C1, ESC) could clear the screen, set the window title or write
// the clipboard, and a newline or a bidirectional control could make a line read as another,
// so each is shown as a backslash escape instead. Bytes that are not UTF-8 are
// shown the same way, so a name that is no text still reads exactly.
#include <string>
#include <string_view>

std::string EscapeControls(std::string_view Bytes);
