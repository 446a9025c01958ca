#pragma once
// Damage a reader finds in a data file on its own account (no message the
// file's format asks for) is said once a file, however often the game reads
// the file again: the maps load the same files over and over. A file written
// anew since (another size or write time) is another file.
#include <string>

// True the first time a file, in its present form, is said under `what`.
bool FirstSayingOf(const std::string& file, const char* what);
// Every file said under `what` may be said again (a new game reads them anew).
void ForgetSayingsOf(const char* what);
