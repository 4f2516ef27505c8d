// The main window's texts from the language library (LoadLang is the window's own
// operation, defined with these).
#pragma once

#include <string>

namespace lumra {

// Texts 24 and 69 to 88, joined with nothing between them: the file-finder's filter.
std::string LangFilterText();

}  // namespace lumra
