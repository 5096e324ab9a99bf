#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Stored passwords and the stored version information are enciphered with
// one fixed key built into the program: this hides them from a casual look,
// not from an attacker. Each 8-byte block is enciphered by itself.

// Pads the buffer with zeros to a whole number of 8-byte blocks, then
// enciphers it in place. An empty buffer stays empty.
void EncryptBuffer(std::vector<std::uint8_t>& buffer);

// Pads the buffer with zeros to a whole number of blocks, then deciphers it
// in place.
void DecryptBuffer(std::vector<std::uint8_t>& buffer);

// The stored form of a text: the text, a zero byte and padding to a multiple
// of 8 bytes, enciphered.
std::vector<std::uint8_t> EncryptText(const std::string& text);

// The text of a stored form: deciphered, up to its first zero byte.
std::string DecryptText(const std::vector<std::uint8_t>& stored);
