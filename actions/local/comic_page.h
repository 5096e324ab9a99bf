#pragma once

#include <string>
#include <string_view>

// The picture's address on the comic's host from a page: the first quoted
// value of the first "<img " or "<IMG " tag behind the marker (tried at each
// marker in turn). An "http://" or "https://" address gives its path; a
// relative one is taken from the page's folder. Empty when there is none.
std::string FindComicPicture(std::string_view page, std::string_view tag,
                             std::string_view pagePath);
