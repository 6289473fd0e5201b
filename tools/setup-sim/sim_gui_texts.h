// What the graphical setup shows, as text for the script's `expect` lines
// and the shots' .txt files: the texts of the page on show, one line a
// row ("> " before the row that holds the focus).
#pragma once

#include <string>

// True while a graphical setup session shows a page; *text gets its lines.
bool SimGuiScreenText(std::string *text);
// The screen text the script reads: the graphical setup's while it shows a
// page, the text console's otherwise.
std::string SimScreenText();
