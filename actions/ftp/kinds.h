#pragma once

// Teaches the action factory the FTP kinds (types 12, 15 to 21 and 23).
// Static libraries drop registration objects nobody refers to, so the
// program and the tests call this before creating actions.
void RegisterFtpActionKinds();
