/*
 * Loads the picture when it is built, and throws if no handle comes back.
 */
#include "actions/local/extended_dib.h"

TExtendedDib::TExtendedDib(const std::string& path) : Handle(picture::LoadGraphicFile(path, 0, 0)) {
    if (!Handle)
        throw picture::TXGdi();
}
