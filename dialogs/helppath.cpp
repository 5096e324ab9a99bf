/*
 * Defines the global help file path, an empty string until the application assigns it.
 */
#include "dialogs/helppath.h"

std::string HelpFilePath;
