#pragma once

// Teaches the action factory the connection, mail, time and Telnet kinds
// (types 1 to 6 and 22). Static libraries drop registration objects nobody
// refers to, so the program and the tests call this before creating actions.
void RegisterNetActionKinds();
