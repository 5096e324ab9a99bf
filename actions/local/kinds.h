#pragma once

// Teaches the action factory the program, file and wallpaper kinds (types 7,
// 9 to 11, 13, 14, 24 to 28 and 30 to 32). Static libraries drop
// registration objects nobody refers to, so the program and the tests call
// this before creating actions.
void RegisterLocalActionKinds();
